// test_paths.h - the built artifacts the host's tests run, as CMake passes them.
#pragma once

#include <string>

namespace hosttest {

inline const std::string kProbeA = PROBE_A;    // a probe module with a description
inline const std::string kProbeB = PROBE_B;    // the same probe without one
inline const std::string kNoPress = NOPRESS;  // a module lacking PLPRESS
inline const std::string kHostBin = HOST_BIN;

}  // namespace hosttest
