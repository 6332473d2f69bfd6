/*
 * Blocks a fixed set of signals for a scope and lets waits poll for a pending one without
 * consuming it.
 */
#include "end_signals.h"

namespace fmremote {

namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t Ending() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kEnding) sigaddset(&set, signo);
  return set;
}

}  // namespace

HeldEndSignals::HeldEndSignals() {
  sigset_t ending = Ending();
  ::pthread_sigmask(SIG_BLOCK, &ending, &old_);
}

// Putting back the saved mask, not unblocking outright, keeps an outer hold's signals blocked when
// an inner one ends.
HeldEndSignals::~HeldEndSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int PendingEndSignal() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  // Array order decides: with SIGTERM and SIGHUP both pending, SIGTERM is returned.
  for (int signo : kEnding)
    if (sigismember(&pending, signo) == 1) return signo;
  return 0;
}

const char* EndSignalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

}  // namespace fmremote
