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

# add_gtest(NAME SOURCES... LIBS ...): one GoogleTest binary on tests/support; CTest runs every
# test in its own process, scripts/run_whole.sh each binary whole.
find_package(GTest REQUIRED)
include(GoogleTest)
function(add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test that hangs fails within ten minutes rather than CTest's default of 25; the longest,
  # the soak, runs two minutes here (make soak runs its long form outside CTest).
  set(properties TIMEOUT 600)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()
