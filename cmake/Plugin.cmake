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
      target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_runtime.cc)
    endif()
  endif()
endfunction()

# add_loadable_object(NAME MAP FILE SOURCES... LIBS ...)
# A shared object that is dlopened, never linked against: no "lib" prefix, exporting only what the
# version script MAP names, with its own copy of the C++ runtime. The version script (not
# visibility alone) also localises template instances and GNU-unique symbols, which would
# otherwise leak out and pin the object so dlclose could not unload it.
function(add_loadable_object name)
  cmake_parse_arguments(P "" "MAP" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LINK_DEPENDS ${P_MAP})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${P_MAP})
  if(SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  static_cxx_runtime(${name})
endfunction()

# add_plugin(NAME SOURCES... LIBS ...)
# A host-loadable module: in build/lib, exporting only its three entry points.
function(add_plugin name)
  add_loadable_object(${name} MAP ${PROJECT_SOURCE_DIR}/include/plugin.map ${ARGN})
endfunction()
