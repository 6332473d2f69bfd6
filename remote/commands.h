// commands.h - fmremote's one-shot commands over the link.
#pragma once

#include <ostream>

#include "cli_args.h"

namespace fmremote {

// Tunes, then waits until the module has read the packet; returns an exit code.
int RunTune(const Options& options, std::ostream& out, std::ostream& err);
// Prints "on-line" when the module's presence record arrives in time; returns an exit code.
int RunStatus(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace fmremote
