// child_process.h - running fmremote (or the host) as a child process in the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fmremote_test {

struct Finished {
  int exitCode = -1;  // -1 when it did not exit by itself
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
  std::chrono::steady_clock::time_point endedAt;
};

// A child with stdin from /dev/null and its output in files of dir. Killed by pid if it is
// still running when the object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& dir);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the exit; past the timeout the child is killed.
  Finished Wait(std::chrono::milliseconds timeout);
  std::string OutSoFar() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// Runs to the end (at most the timeout).
Finished RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& dir,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

std::string ReadFile(const std::filesystem::path& path);

}  // namespace fmremote_test
