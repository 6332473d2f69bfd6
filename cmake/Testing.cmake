# The test suites' helpers (BUILD_TESTING, with GoogleTest found).
# A sanitizer's build runs the tests several times slower (ThreadSanitizer's Debug build most),
# more so on a busy machine: what a test may take grows by this much there.
if(SANITIZE STREQUAL "")
  set(TEST_TIME_SCALE 1)
else()
  set(TEST_TIME_SCALE 5)
endif()

# test_timeout(OUT SECONDS [WALL_SECONDS]): the CTest TIMEOUT for a test whose work takes up to
# SECONDS in a plain build, plus WALL_SECONDS it runs by the clock whatever the build (a soak).
function(test_timeout out seconds)
  set(wall 0)
  if(ARGC GREATER 2)
    set(wall ${ARGV2})
  endif()
  math(EXPR total "${seconds} * ${TEST_TIME_SCALE} + ${wall}")
  set(${out} ${total} PARENT_SCOPE)
endfunction()

# add_gtest(NAME SOURCES... LIBS ... [TIMEOUT S] [WALL_SECONDS S] [ENVIRONMENT VAR=VALUE...]
#           [ALONE]):
# one GoogleTest binary on tests/support (ALONE: on LIBS only, for a layer tried without the
# application above it); CTest runs every test in its own process (with
# ENVIRONMENT set), scripts/run_whole.sh each binary whole. A test that hangs fails at its
# TIMEOUT (default 60 s, scaled for sanitizers; the longest test takes about a fifth of it on a
# loaded machine) and CTest names it.
include(GoogleTest)
function(add_gtest name)
  cmake_parse_arguments(T "ALONE" "TIMEOUT;WALL_SECONDS" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT T_ALONE)
    target_link_libraries(${name} PRIVATE test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # The same scale for what a test allows by the clock itself (tests/support/time_scale.h).
  target_compile_definitions(${name} PRIVATE VIDORA_TEST_TIME_SCALE=${TEST_TIME_SCALE})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_WALL_SECONDS)
    set(T_WALL_SECONDS 0)
  endif()
  test_timeout(timeout ${T_TIMEOUT} ${T_WALL_SECONDS})
  set(properties TIMEOUT ${timeout})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
