// service_main.h - the main of a service's own program (fmremote-mpris, fmremote-lirc): the
// command line as fmremote read it, then the service.
#pragma once

#include <ostream>

#include "cli_args.h"

namespace fmremote {

using ServiceRun = int (*)(const Options& options, std::ostream& err);

// Parses argv as fmremote does; runs `run` when it asks for `command`, else says what this
// program is for. Returns the exit code; no exception leaves it.
int ServiceMain(int argc, char** argv, Command command, const char* commandName, ServiceRun run);

}  // namespace fmremote
