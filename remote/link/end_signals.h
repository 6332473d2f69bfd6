// end_signals.h - the signals that end a command (SIGINT, SIGTERM, SIGHUP), held back while a
// record of ours may lie unread in the pipe.
//
// Ended then, the command would leave a tuning behind that nobody watches: the module takes it
// later while the state still names the one before. Held, a signal waits until the command has
// handed the record to its watcher (or seen it read), and then ends the command as it would
// have at once: the same exit status, 128 + the signal.
#pragma once

#include <signal.h>

#include <functional>

namespace fmremote {

class HeldEndSignals {
 public:
  HeldEndSignals();   // blocks them on this thread; a thread started meanwhile inherits that
  ~HeldEndSignals();  // unblocks them: one that came meanwhile takes effect now
  HeldEndSignals(const HeldEndSignals&) = delete;
  HeldEndSignals& operator=(const HeldEndSignals&) = delete;

 private:
  sigset_t old_;
};

// The ending signal that came and waits, or 0.
int PendingEndSignal();

// Where a wait learns that an ending signal came: PendingEndSignal for a command that holds them
// back, or what a service's loop was told (it takes them from a signalfd, so none stays pending).
using EndingSignal = std::function<int()>;

// Name of an ending signal, for a message: "SIGTERM".
const char* EndSignalName(int signo);

}  // namespace fmremote
