// child_process.cc - running a program as a child process in the tests.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// Starts a program with its output sent to files, then gathers its exit status and both texts. The
// constructor spawns, and Wait polls until the child has ended or the deadline passes. They share
// pid_ with the destructor: above 0 it means a child that still has to be reaped, and -1 means
// there is nothing left to do.
extern char** environ;

namespace fmremote_test {

namespace {
int counter = 0;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& dir) {
  // The running number keeps two children in one dir from truncating each other's files:
  // child1.out, then child2.out.
  int n = ++counter;
  outPath_ = dir / ("child" + std::to_string(n) + ".out");
  errPath_ = dir / ("child" + std::to_string(n) + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // When the spawn fails, -1 makes Wait skip its loop and the destructor return at once.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

Finished Child::Wait(std::chrono::milliseconds timeout) {
  Finished finished;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (pid_ > 0) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      finished.endedAt = std::chrono::steady_clock::now();
      if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
      // Once reaped, the pid may be given to another process; clearing it keeps the destructor
      // from killing that one.
      pid_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // The status of a child killed here is not recorded: exitCode stays -1 and signal stays 0,
      // unlike a child that a signal ended earlier.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finished.out = ReadFile(outPath_);
  finished.err = ReadFile(errPath_);
  return finished;
}

std::string Child::OutSoFar() const { return ReadFile(outPath_); }

Finished RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
  Child child(program, args, dir);
  return child.Wait(timeout);
}

}  // namespace fmremote_test
