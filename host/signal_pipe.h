// signal_pipe.h - SIGINT and SIGTERM as a readable file descriptor (the self-pipe).
//
// The handler only writes the signal's number into a pipe, which the main loop polls; so a
// signal wakes the loop wherever it lands (modules run threads of their own) and the host
// ends on its main thread, in order.
#ifndef VIDORA_HOST_SIGNAL_PIPE_H
#define VIDORA_HOST_SIGNAL_PIPE_H

#include <csignal>

#include "unique_fd.h"

namespace vhost {

// A module's peer going away must never kill the host: writes to it just fail.
void ignore_sigpipe();

class SignalPipe {
 public:
  SignalPipe();  // installs the handlers; throws std::system_error if it cannot; one at a time
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe();  // restores the earlier handlers

  int fd() const { return read_end_.get(); }
  // Empties the pipe; returns the last signal caught, or 0.
  int take();

 private:
  os2::UniqueFd read_end_;
  os2::UniqueFd write_end_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace vhost

#endif
