# The targets' public faces, for make layer-check (scripts/layer_check.py): every library target
# of the project with the include directories it hands to what links it, written at generate
# time to BUILD/layer_targets.txt as NAME|SOURCE_DIR|DIR;DIR;... A target for a part's own tests
# (its insides) says so with the property TESTS_ONLY and is left out.
function(collect_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    collect_targets(${sub} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

collect_targets(${PROJECT_SOURCE_DIR} all_targets)
set(layer_lines "")
foreach(target ${all_targets})
  get_target_property(type ${target} TYPE)
  get_target_property(tests_only ${target} TESTS_ONLY)
  if(type MATCHES "LIBRARY$" AND NOT tests_only)
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(APPEND layer_lines
      "${target}|${source_dir}|$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layer_targets.txt CONTENT "${layer_lines}")
