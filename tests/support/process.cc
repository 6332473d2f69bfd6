// process.cc - a program run as a child of a test.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "wait_for.h"

extern char** environ;

namespace testutil {
namespace {

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// argv and envp are made before the fork: the child of a threaded process may only make
// async-signal-safe calls until it execs.
struct Argv {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  char** Get() {
    pointers.clear();
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

Argv ArgvOf(const Command& c) {
  Argv argv;
  argv.strings.push_back(c.program);
  argv.strings.insert(argv.strings.end(), c.args.begin(), c.args.end());
  return argv;
}

// A program named without a folder is looked for on PATH, as a shell would.
std::string FileOf(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

Argv EnvOf(const Command& c) {
  std::set<std::string> overridden;
  for (const auto& [name, value] : c.env) overridden.insert(name);
  Argv env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!overridden.contains(entry.substr(0, entry.find('=')))) env.strings.push_back(entry);
  }
  for (const auto& [name, value] : c.env) env.strings.push_back(name + "=" + value);
  return env;
}

// The job: its own process group, made the terminal's foreground, then the program.
[[noreturn]] void RunJob(int terminal, const char* file, char** argv, char** envp) {
  ::setpgid(0, 0);
  ::signal(SIGTTOU, SIG_IGN);  // a background group may take the terminal only so
  ::tcsetpgrp(terminal, ::getpgrp());
  ::signal(SIGTTOU, SIG_DFL);
  ::dup2(terminal, 0);
  ::dup2(terminal, 1);
  ::dup2(terminal, 2);
  ::execve(file, argv, envp);
  ::_exit(127);
}

// The shell stand-in: starts the job, reports its pid, and exits as the job did (128 + the
// signal for a job that a signal ended).
[[noreturn]] void RunShell(int terminal, int report, const char* file, char** argv, char** envp) {
  // A real shell is a program of its own: it holds none of the test's descriptors (a pipe end
  // the test closes must go). They would all be closed on exec, which this stand-in never makes.
  int low = std::min(terminal, report), high = std::max(terminal, report);
  ::close_range(3, low - 1, 0);
  ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, ~0U, 0);
  pid_t job = ::fork();
  if (job == 0) RunJob(terminal, file, argv, envp);
  ::setpgid(job, job);
  ssize_t ignored = ::write(report, &job, sizeof job);
  (void)ignored;
  int status = 0;
  while (::waitpid(job, &status, 0) < 0) {
  }
  ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

}  // namespace

Process::Process(const Command& command) {
  Start(command);
  reader_ = std::thread([this] { Pump(); });
}

void Process::Start(const Command& command) {
  name_ = command.program;
  std::signal(SIGPIPE, SIG_IGN);  // a program that ended early must not take the test with it
  const std::string file = FileOf(command.program);
  Argv argv = ArgvOf(command);
  Argv envp = EnvOf(command);
  job_ = command.input == Input::kTerminalJob;
  const bool terminal = command.input == Input::kTerminal || job_;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1}, report[2] = {-1, -1};
  if (!job_) Check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe2");
  if (command.input == Input::kNull) {
    in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Check(in[0] >= 0, "open /dev/null");
  } else if (command.input == Input::kPipe) {
    Check(::pipe2(in, O_CLOEXEC) == 0, "pipe2");
  } else {
    in[1] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(in[1] >= 0 && ::grantpt(in[1]) == 0 && ::unlockpt(in[1]) == 0, "posix_openpt");
    terminal_ = ::open(::ptsname(in[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(terminal_ >= 0, "open terminal");
    in[0] = terminal_;
    terminalAtStart_ = TerminalMode();
  }
  if (job_) Check(::pipe2(report, O_CLOEXEC) == 0, "pipe2");
  const char* cwd = command.cwd.empty() ? nullptr : command.cwd.c_str();
  char** args = argv.Get();
  char** env = envp.Get();

  waited_ = ::fork();
  Check(waited_ >= 0, "fork");
  if (waited_ == 0) {
    if (terminal) {
      // A new session whose controlling terminal is the pty, so Ctrl-C reaches the program.
      ::setsid();
      ::ioctl(terminal_, TIOCSCTTY, 0);
    }
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
    if (job_) RunShell(terminal_, report[1], file.c_str(), args, env);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(file.c_str(), args, env);
    ::_exit(127);
  }
  pid_ = waited_;
  if (job_) {
    ::close(report[1]);
    if (::read(report[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
    ::close(report[0]);
  }
  if (!terminal) ::close(in[0]);
  for (int fd : {out[1], err[1]})
    if (fd >= 0) ::close(fd);
  input_ = in[1];
  screenFd_ = job_ ? input_ : -1;
  outFd_ = out[0];
  errFd_ = err[0];
  outOpen_ = outFd_ >= 0;
  errOpen_ = errFd_ >= 0;
}

Process::~Process() {
  if (!Reap()) Took(EndChild(waited_, name_, Steps()));
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  for (int fd : {input_, terminal_, outFd_, errFd_})
    if (fd >= 0) ::close(fd);
}

// Takes the output as it comes, so that a program never blocks on a full pipe. A chunk is read
// and kept in one step, under the lock: what is no longer in the pipe is in the text.
void Process::Pump() {
  for (;;) {
    std::vector<pollfd> fds;
    if (outOpen_) fds.push_back({outFd_, POLLIN, 0});
    if (errOpen_) fds.push_back({errFd_, POLLIN, 0});
    if (screenFd_ >= 0) fds.push_back({screenFd_, POLLIN, 0});
    if (fds.empty()) return;
    const bool stopping = stop_;
    if (::poll(fds.data(), fds.size(), stopping ? 0 : 20) <= 0) {
      if (stopping) return;
      continue;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      const bool isErr = p.fd == errFd_;
      char buffer[4096];
      std::lock_guard<std::mutex> hold(mutex_);
      ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        (isErr ? err_ : out_).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (p.fd == screenFd_) return;  // the terminal went (only with every slave closed)
        (isErr ? errOpen_ : outOpen_) = false;
      }
    }
  }
}

bool Process::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // it has ended (or closed its input)
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Process::CloseInput() {
  if (input_ >= 0 && !job_) {
    ::close(input_);
    input_ = -1;
  }
}

std::string Process::Out() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string Process::Err() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

bool Process::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) const {
  return WaitFor([&] {
    bool ended = !job_ && !outOpen_;
    return Out().find(text) != std::string::npos || ended;
  }, timeout) && Out().find(text) != std::string::npos;
}

bool Process::Reap() {
  if (reaped_ || waited_ <= 0) return true;
  pid_t r = ::waitpid(waited_, &status_, WNOHANG);
  if (r == waited_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    endedAt_ = Clock::now();
  }
  return reaped_;
}

bool Process::Running() { return !Reap(); }

// A job's signals go to the program; its shell exits as the program does.
EndSteps Process::Steps() const {
  EndSteps steps;
  if (job_ && pid_ > 0 && pid_ != waited_) steps.signalled = pid_;
  return steps;
}

// One that would not go even after SIGKILL counts as reaped too, ended by that signal: nothing
// more can be done.
void Process::Took(const Ending& ending) {
  reaped_ = true;
  status_ = ending.reaped ? ending.status : SIGKILL;
  endedAt_ = Clock::now();
}

void Process::Signal(int number) const { ::kill(pid_, number); }

termios Process::TerminalMode() const {
  termios mode{};
  Check(terminal_ >= 0 && ::tcgetattr(terminal_, &mode) == 0, "tcgetattr");
  return mode;
}

bool Process::WaitStopped(bool stopped, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return (ProcessState(pid_) == 'T') == stopped; }, timeout);
}

Finished Process::Wait(std::chrono::milliseconds timeout) {
  if (Reap()) return Collect(true);
  const Ending ending = WaitOrEnd(waited_, name_, "its end", timeout, Steps());
  Took(ending);
  return Collect(ending.byItself);
}

Finished Process::End() {
  if (Reap()) return Collect(true);
  Took(EndChild(waited_, name_, Steps()));
  return Collect(false);
}

Finished Process::Collect(bool ended) {
  Finished f;
  f.ended = ended;
  // The output ends with the program; a child it left behind may hold it open a moment longer.
  WaitFor([&] { return !outOpen_ && !errOpen_; }, 2s);
  if (job_) {
    WaitFor([&] {
      std::lock_guard<std::mutex> hold(mutex_);
      int pending = 0;
      return ::ioctl(screenFd_, FIONREAD, &pending) != 0 || pending == 0;
    }, 2s);
    // The shell's exit code says how the job ended.
    int code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    if (code > 128) f.signal = code - 128;
    else f.exitCode = code;
  } else if (WIFEXITED(status_)) {
    f.exitCode = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    f.signal = WTERMSIG(status_);
  }
  f.endedAt = endedAt_;
  f.out = Out();
  f.err = Err();
  return f;
}

Finished Run(Command command, std::string_view input, std::chrono::milliseconds timeout) {
  Process process(command);
  if (command.input == Input::kPipe) {
    process.Send(input);
    process.CloseInput();
  }
  return process.Wait(timeout);
}

std::vector<std::string> LinesStarting(const std::string& text,
                                       const std::vector<std::string>& prefixes) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    for (const auto& p : prefixes)
      if (line.rfind(p, 0) == 0) {
        lines.push_back(line);
        break;
      }
  return lines;
}

bool IsRaw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }
bool IsCooked(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

char ThreadState(pid_t pid, pid_t tid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');  // the command name may hold anything, even ')'
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

namespace {

// Whether every thread of the process is stopped ('T', or 't' under a tracer).
bool AllThreadsStopped(pid_t pid) {
  std::error_code ec;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
  if (ec) return false;
  for (const auto& task : tasks) {
    char state = ThreadState(pid, static_cast<pid_t>(std::stol(task.path().filename().string())));
    if (state != 'T' && state != 't') return false;
  }
  return true;
}

}  // namespace

bool StopProcess(pid_t pid, std::chrono::milliseconds timeout) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  return WaitFor([&] { return AllThreadsStopped(pid); }, timeout);
}

}  // namespace testutil
