// terminal.cc - the interactive radio's hold on the terminal.
#include "terminal.h"

#include <unistd.h>

#include "write_all.h"

namespace fmremote {
namespace {

// A signal handler can safely reach nothing but flags like these; the event loop polls them.
volatile sig_atomic_t caught[NSIG] = {};

void Remember(int signo) { caught[signo] = 1; }

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

}  // namespace

std::unique_ptr<RawTerminal> RawTerminal::Enter(int fd) {
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) return nullptr;
  std::unique_ptr<RawTerminal> terminal(new RawTerminal(fd, saved));
  if (!terminal->Resume()) return nullptr;
  return terminal;
}

RawTerminal::~RawTerminal() { Restore(); }

bool RawTerminal::Resume() {
  termios raw = saved_;
  // Keys one at a time, no echo; Ctrl-C and Ctrl-Z still raise their signals (ISIG stays).
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSAFLUSH, &raw) != 0) return false;
  raw_ = true;
  base::WriteAll(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
  return true;
}

void RawTerminal::Restore() {
  if (!raw_) return;
  base::WriteAll(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
  ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  raw_ = false;
}

SignalWatch::SignalWatch() {
  for (int signo : kWatched) caught[signo] = 0;
  struct sigaction action{};
  action.sa_handler = Remember;
  sigemptyset(&action.sa_mask);
  // SA_RESTART so that a signal costs no write or read under way (the cursor's restore among
  // them); the event loop's poll returns EINTR all the same, SA_RESTART or not, and so wakes.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &action, &previous_[i]);
}

SignalWatch::~SignalWatch() {
  for (size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &previous_[i], nullptr);
}

int SignalWatch::TakePending() {
  for (int signo : kWatched) {  // the fatal ones first: they are listed first
    if (caught[signo]) {
      caught[signo] = 0;
      return signo;
    }
  }
  return 0;
}

void SignalWatch::StopSelf() {
  struct sigaction stop{};
  struct sigaction ours{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void SignalWatch::ResendFatal(int signo) {
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

bool EndsProgram(int signo) {
  return signo == SIGINT || signo == SIGTERM || signo == SIGHUP || signo == SIGQUIT;
}

}  // namespace fmremote
