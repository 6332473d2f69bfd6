// quiet_spawn.h - a command started for timing, its standard streams on /dev/null so that
// neither its output nor a terminal's input can reach the bench's table or slow the command.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Starts args[0] (a path) with args as its argv and the bench's environment; its pid, or 0
// when it could not be started.
pid_t SpawnQuiet(const std::vector<std::string>& args);

}  // namespace bench
