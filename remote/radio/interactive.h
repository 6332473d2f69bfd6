// interactive.h - the interactive radio: keys in, packets out, status on screen.
#pragma once

#include "cli_args.h"
#include "text_out.h"

namespace fmremote {

// Runs on the terminal of standard input and output until q, the end of input or a signal,
// starting from the state file's tuning and keeping each tuning the module takes there.
// Returns an exit code; a signal that should end the program is left in *fatalSignal, to be
// raised once everything has been put back. A bad stations file stops it before it starts,
// with the reason on err.
int RunInteractive(const Options& options, int* fatalSignal, TextOut& err);

}  // namespace fmremote
