/*
 * Runs the host binary as a child process, with a pipe or a pseudo-terminal as its input and a
 * pipe for each output stream. The constructor forks, send and close_input feed the child, and
 * pump moves its output into out_ and err_. Output is read only inside wait_for_output and finish,
 * so until one of them runs it waits in the pipes. Every wait for the child goes through reap,
 * which records the exit status once.
 */
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifndef HOST_BIN
#error "HOST_BIN must name the vidora-host binary"
#endif

namespace hosttest {
namespace {

// Reads errno, so it must directly follow the call it judges.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         Input input) {
  std::signal(SIGPIPE, SIG_IGN);  // a host that ended early must not take the test with it
  int out[2], err[2], in[2] = {-1, -1};
  // Close-on-exec keeps the spare ends out of the host. If it inherited the write end of its own
  // input, close_input would never show it an end of file. The dup2 copies in the child do not
  // carry the flag.
  check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe2");
  std::string terminal_name;
  if (input == Input::pipe) {
    check(::pipe2(in, O_CLOEXEC) == 0, "pipe2");
  } else {
    in[1] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(in[1] >= 0 && ::grantpt(in[1]) == 0 && ::unlockpt(in[1]) == 0, "posix_openpt");
    terminal_name = ::ptsname(in[1]);
    terminal_ = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(terminal_ >= 0, "open terminal");
    // Taken before the fork, so the host cannot have changed the mode yet.
    terminal_at_start_ = terminal_mode();
  }
  std::vector<std::string> argv_strings{HOST_BIN};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_strings, which must not change or go away before execv.
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    if (input == Input::terminal) {
      // A new session whose controlling terminal is the pty, so Ctrl-C reaches the host.
      ::setsid();
      in[0] = ::open(terminal_name.c_str(), O_RDWR);
    }
    // 127 tells the test that the host never started. _exit skips the exit handlers and buffered
    // output copied from the test process.
    if (in[0] < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent must drop the child's ends, or the output pipes would never reach their end while
  // it held them open itself.
  if (in[0] >= 0) ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

HostProcess::~HostProcess() {
  // After reaping, the pid may belong to another process, so it is signalled only before that.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  for (int fd : {input_, terminal_, out_fd_, err_fd_})
    if (fd >= 0) ::close(fd);
}

bool HostProcess::send(std::string_view bytes) {
  // A write may take only part of the bytes; the rest goes round again.
  while (!bytes.empty()) {
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the host has ended (or closed its input)
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void HostProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool HostProcess::pump(int timeout_ms) {
  std::vector<pollfd> fds;
  for (int fd : {out_fd_, err_fd_})
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  if (fds.empty()) return false;
  // A timeout or an interrupted poll also returns true: more output may still come.
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return true;
  for (auto& p : fds) {
    // Catches a hang-up as well as data. The read then gives 0 and the descriptor is closed and
    // set to -1.
    if (p.revents == 0) continue;
    char buffer[4096];
    ssize_t n = ::read(p.fd, buffer, sizeof buffer);
    bool is_out = p.fd == out_fd_;
    if (n > 0) {
      (is_out ? out_ : err_).append(buffer, static_cast<size_t>(n));
    } else {
      ::close(p.fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

bool HostProcess::wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches everything received so far, so text that arrived before the call counts too.
  while (out_.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || out_fd_ < 0) return false;
    pump(20);
  }
  return true;
}

void HostProcess::reap(bool wait) {
  if (reaped_) return;
  // Without waiting, waitpid returns 0 while the host runs, and reaped_ stays false.
  pid_t r = ::waitpid(pid_, &status_, wait ? 0 : WNOHANG);
  reaped_ = r == pid_;
}

bool HostProcess::running() {
  reap(false);
  return !reaped_;
}

void HostProcess::signal(int number) { ::kill(pid_, number); }

Finished HostProcess::finish(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  // pump comes first, so output left in the pipes is still collected after the host has exited.
  while (pump(20) || running()) {
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    if (out_fd_ < 0 && err_fd_ < 0) {
      reap(true);
      break;
    }
  }
  reap(true);
  Finished f;
  // A host killed on timeout reports 137, 128 plus SIGKILL's 9.
  f.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  f.out = out_;
  f.err = err_;
  return f;
}

// Works only with Input::terminal; with a pipe terminal_ is -1 and check throws.
termios HostProcess::terminal_mode() const {
  termios mode{};
  check(::tcgetattr(terminal_, &mode) == 0, "tcgetattr");
  return mode;
}

Finished run_host(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  std::string_view input, std::chrono::milliseconds timeout) {
  HostProcess host(args, cwd);
  host.send(input);
  host.close_input();
  return host.finish(timeout);
}

std::vector<std::string> lines_starting(const std::string& text,
                                        const std::vector<std::string>& prefixes) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    for (const auto& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        lines.push_back(line);
        // A line that matches two prefixes is listed once.
        break;
      }
  return lines;
}

}  // namespace hosttest
