// interactive.h - the interactive radio: keys in, packets out, status on screen.
#pragma once

#include "cli_args.h"

namespace fmremote {

// Runs on the terminal of standard input and output until q, the end of input or a signal.
// Returns an exit code; a signal that should end the program is left in *fatalSignal, to be
// raised once everything has been put back.
int RunInteractive(const Options& options, int* fatalSignal);

}  // namespace fmremote
