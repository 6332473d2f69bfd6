# static_cxx_runtime(TARGET): links the C++ runtime into TARGET (a program or a plug-in), so that
# a start loads and relocates only libc and libm. A plug-in that does so holds a copy of its own
# beside the host's: nothing of the runtime's crosses the contract (C types only, and no exception
# leaves an entry point), and the version script keeps the copy's symbols inside. The sanitizers
# need their own runtime's allocator in front of it, so their builds keep the shared one.
function(static_cxx_runtime target)
  if(SANITIZE STREQUAL "" AND NOT FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/base/plugin_runtime.cc)
    endif()
  endif()
endfunction()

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
  static_cxx_runtime(${name})
endfunction()
