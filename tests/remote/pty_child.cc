// pty_child.cc - a program on a pseudo-terminal, run by a shell stand-in.
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace fmremote_test {
namespace {

// The job: its own process group, made the terminal's foreground, then the program.
[[noreturn]] void RunJob(int slave, char** argv) {
  ::setpgid(0, 0);
  ::signal(SIGTTOU, SIG_IGN);  // a background group may take the terminal only so
  ::tcsetpgrp(slave, ::getpgrp());
  ::signal(SIGTTOU, SIG_DFL);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  ::close(slave);
  ::execv(argv[0], argv);
  ::_exit(127);
}

// The shell: leads the session, starts the job, reports its pid, and exits as the job did
// (128 + the signal for a job that a signal ended).
[[noreturn]] void RunShell(int slave, int report, char** argv) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  pid_t job = ::fork();
  if (job == 0) {
    ::close(report);
    // Does not return: the child either becomes the program or exits with 127.
    RunJob(slave, argv);
  }
  ::setpgid(job, job);
  // Sent after setpgid was tried on this side too, so whoever reads the pid need not wait for the
  // job to set its own group.
  ssize_t ignored = ::write(report, &job, sizeof job);
  (void)ignored;
  ::close(report);
  int status = 0;
  // Repeats when a signal interrupts the wait. Without WUNTRACED a stopped job does not end it, so
  // the shell stays while the job is suspended.
  while (::waitpid(job, &status, 0) < 0) {
  }
  ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The name in parentheses may itself hold spaces or ")", so the last one is sought: in "12 (a)
  // b) T 1" the state is the T two places on. A process that is gone gives '?'.
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

}  // namespace

PtyChild::PtyChild(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || ::pipe(report) != 0) return;
  shell_ = ::fork();
  if (shell_ == 0) {
    ::close(master_);
    ::close(report[0]);
    RunShell(slave_, report[1], argv.data());
  }
  ::close(report[1]);
  // Blocks until the shell has reported. Our copy of the write end is closed by now, so a shell
  // that dies first gives end of file and job_ becomes -1.
  if (::read(report[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
  ::close(report[0]);
  reader_ = std::thread([this] { Drain(); });
}

// The job is killed by its own pid, as ending the shell need not end it. After Wait has reaped the
// shell, shell_ is -1 and no signal is sent to pids that may be reused.
PtyChild::~PtyChild() {
  if (shell_ > 0) {
    if (job_ > 0) ::kill(job_, SIGKILL);
    ::kill(shell_, SIGKILL);
    ::waitpid(shell_, nullptr, 0);
  }
  stop_ = true;
  // Drain uses master_, so the thread must end before the descriptor is closed.
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// Reading all along keeps the terminal's buffer from filling up and blocking the job. The 20 ms
// poll limits how long stop_ goes unnoticed.
void PtyChild::Drain() {
  while (!stop_) {
    pollfd input{master_, POLLIN, 0};
    if (::poll(&input, 1, 20) <= 0) continue;
    char buffer[512];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    screen_.append(buffer, static_cast<size_t>(n));
  }
}

// Bytes written to the master pass through the terminal like typed keys, so in cooked mode a
// ctrl-C byte becomes SIGINT.
void PtyChild::Type(const std::string& bytes) {
  ssize_t ignored = ::write(master_, bytes.data(), bytes.size());
  (void)ignored;
}

bool PtyChild::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches everything shown since the start, so text from an earlier step matches at once.
  while (Screen().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string PtyChild::Screen() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return screen_;
}

termios PtyChild::Mode() const {
  termios mode{};
  ::tcgetattr(slave_, &mode);
  return mode;
}

bool PtyChild::WaitStopped(bool stopped, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // 'T' is a job stopped by a signal. A vanished one reads '?' and so counts as not stopped.
  while ((ProcessState(job_) == 'T') != stopped) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

JobEnd PtyChild::Wait(std::chrono::milliseconds timeout) {
  JobEnd end;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (shell_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(shell_, &status, WNOHANG) == shell_) {
      // The pid is spent once reaped; a second Wait returns at once with ended as JobEnd sets it
      // by default.
      shell_ = -1;
      end.ended = true;
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Undoes RunShell's coding: 143 becomes signal 15, while 127 from a failed exec stays an
      // exit code.
      if (code > 128) end.signal = code - 128;
      else end.exitCode = code;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return end;
}

// Both flags must be off here and both on for IsCooked, so a mode with just one of them is
// neither.
bool IsRaw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }
bool IsCooked(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

}  // namespace fmremote_test
