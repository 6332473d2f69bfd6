// child_exit.h - a child's exit, seen the moment it happens, for benchmarks that time commands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace bench {

// Waits for the child `pid` to exit and reaps it: its waitpid status, taken as soon as it
// ends (the wait sleeps on a pidfd, where a look every few ms would round each time up to the
// period of the looks). Past `limit` the child is ended (named `name` on standard error) and
// nullopt comes back.
std::optional<int> AwaitExit(pid_t pid, std::string_view name, std::chrono::milliseconds limit);

}  // namespace bench
