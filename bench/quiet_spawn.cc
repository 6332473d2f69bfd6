// quiet_spawn.cc - posix_spawn with the standard streams on /dev/null.
#include "quiet_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Turns args into a null-terminated argv, spawns it with three file actions and returns without
// waiting, so the caller must reap the child.
extern char** environ;

namespace bench {

pid_t SpawnQuiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which must outlive the spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // A failed posix_spawn leaves pid unspecified, hence the reset to 0.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace bench
