// exit_codes.h - what vidora-host's exit status means (listed in --help too).
#pragma once

namespace vhost {

enum ExitCode : int {
  kExitOk = 0,       // normal end: end of input, a signal, --run-for, --help, --version
  kExitFailure = 1,  // the host itself failed (a system call it cannot do without), or the
                     // TV window's X display went away (--window)
  kExitUsage = 2,    // bad arguments, a module that does not load, an unusable I2C device
  kExitRadio = 3,    // --radio: the device cannot be opened or is not a radio receiver
  kExitSound = 4,    // a sound device of the loop that is missing, busy, the wrong way round,
                     // or of a format the loop does not convert
};

}  // namespace vhost
