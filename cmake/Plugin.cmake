# add_plugin(NAME SOURCES... LIBS ...)
# A host-loadable module: no "lib" prefix, in build/lib, exporting only its three entry points.
# The version script (not visibility alone) also localises template instances and GNU-unique
# symbols, which would otherwise leak out and pin the module so dlclose could not unload it.
function(add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${PROJECT_SOURCE_DIR}/include/plugin.map)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/include/plugin.map)
  if(SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
