// signal_pipe.h - SIGINT, SIGTERM and SIGHUP as a readable file descriptor (the self-pipe).
//
// The handler only writes the signal's number into a pipe, which the main loop polls; so a
// signal wakes the loop wherever it lands (modules run threads of their own) and the host
// ends on its main thread, in order.
#pragma once

#include <csignal>

#include "unique_fd.h"

namespace vhost {

// A module's peer going away must never kill the host: writes to it just fail.
void IgnoreSigpipe();

class SignalPipe {
 public:
  SignalPipe();  // installs the handlers; throws std::system_error if it cannot; one at a time
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe();  // restores the earlier handlers

  int Fd() const { return readEnd_.get(); }
  // Empties the pipe; returns the last signal caught, or 0.
  int Take();

 private:
  base::UniqueFd readEnd_;
  base::UniqueFd writeEnd_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
};

}  // namespace vhost
