// time_scale.h - how much more time a test may allow, by the clock or the CPU, in this build: the
// factor its CTest time-out is scaled by (TEST_TIME_SCALE, cmake/Testing.cmake: 5 under the
// sanitizers, 1 otherwise), given to every suite by add_gtest.
#pragma once

#ifndef VIDORA_TEST_TIME_SCALE
#error "VIDORA_TEST_TIME_SCALE comes from add_gtest (cmake/Testing.cmake)"
#endif

namespace testutil {

inline constexpr double kTimeScale = VIDORA_TEST_TIME_SCALE;

}  // namespace testutil
