/*
 * Turns caught signals into bytes that a polling loop can read. The constructor opens the pipe,
 * publishes its write end in signalWriteFd and only then installs the handlers. The destructor
 * puts the old handlers back before it clears that variable and the members close the pipe.
 */
#include "signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vhost {
namespace {

volatile sig_atomic_t signalWriteFd = -1;  // a handler can reach nothing else

void OnSignal(int number) {
  // write may change errno, and the interrupted code may be about to read its own value.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  if (signalWriteFd >= 0) {
    // A full pipe already holds a wake-up; the byte may be lost.
    [[maybe_unused]] ssize_t n = ::write(signalWriteFd, &byte, 1);
  }
  errno = saved;
}

void Install(int number, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(number, &action, old) != 0)
    throw std::system_error(errno, std::generic_category(), "sigaction");
}

}  // namespace

void IgnoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }

SignalPipe::SignalPipe() {
  int fds[2];
  // Non-blocking at both ends: the handler must not stall on a full pipe, and Take's loop ends on
  // the empty pipe's error instead of waiting.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  readEnd_ = base::UniqueFd(fds[0]);
  writeEnd_ = base::UniqueFd(fds[1]);
  signalWriteFd = writeEnd_.get();
  Install(SIGINT, &oldInt_);
  Install(SIGTERM, &oldTerm_);
  Install(SIGHUP, &oldHup_);
  // Started under nohup: the hang-up stays ignored.
  if (oldHup_.sa_handler == SIG_IGN) ::sigaction(SIGHUP, &oldHup_, nullptr);
}

SignalPipe::~SignalPipe() {
  ::sigaction(SIGINT, &oldInt_, nullptr);
  ::sigaction(SIGTERM, &oldTerm_, nullptr);
  ::sigaction(SIGHUP, &oldHup_, nullptr);
  signalWriteFd = -1;
}

int SignalPipe::Take() {
  int last = 0;
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0) last = bytes[n - 1];
  return last;
}

}  // namespace vhost
