// host_process.h - runs the built vidora-host as a real process and collects what it prints.
#ifndef TESTS_HOST_HOST_PROCESS_H
#define TESTS_HOST_HOST_PROCESS_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testutil.h"

namespace hosttest {

using namespace std::chrono_literals;

using testutil::TempDir;

struct Finished {
  int exit_code = -1;  // 128 + signal number if a signal ended it
  std::string out;
  std::string err;
};

// What the host's standard input is.
enum class Input { pipe, terminal };

class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
              Input input = Input::pipe);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();  // kills the host (by its pid) if it still runs

  // Into its standard input (the terminal: as typed); false if the host no longer reads it.
  bool send(std::string_view bytes);
  void close_input();
  // Waits until stdout holds `needle`; false on timeout or when the host ended first.
  bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout = 5s);
  bool running();
  void signal(int number);
  // Reads the rest of the output and reaps the host; kills it after `timeout`.
  Finished finish(std::chrono::milliseconds timeout = 10s);
  // The terminal given as standard input, as the host sees it now, and as it was before the
  // host started (a host scheduled at once may change it before the test can look).
  termios terminal_mode() const;
  const termios& terminal_mode_at_start() const { return terminal_at_start_; }
  const std::string& out() const { return out_; }

 private:
  bool pump(int timeout_ms);  // false once both output pipes are at their end
  void reap(bool wait);

  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  int input_ = -1;     // pipe write end or terminal master
  int terminal_ = -1;  // terminal slave, kept open here to read its mode
  termios terminal_at_start_{};
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

// Runs the host with `input` on a pipe that is then closed; returns when it has ended.
Finished run_host(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  std::string_view input = {}, std::chrono::milliseconds timeout = 10s);

// The lines of `text` that start with one of `prefixes`.
std::vector<std::string> lines_starting(const std::string& text,
                                        const std::vector<std::string>& prefixes);

}  // namespace hosttest

#endif
