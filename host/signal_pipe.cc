#include "signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vhost {
namespace {

volatile sig_atomic_t signal_write_fd = -1;  // a handler can reach nothing else

void on_signal(int number) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  if (signal_write_fd >= 0) {
    // A full pipe already holds a wake-up; the byte may be lost.
    [[maybe_unused]] ssize_t n = ::write(signal_write_fd, &byte, 1);
  }
  errno = saved;
}

void install(int number, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(number, &action, old) != 0)
    throw std::system_error(errno, std::generic_category(), "sigaction");
}

}  // namespace

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

SignalPipe::SignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  read_end_ = os2::UniqueFd(fds[0]);
  write_end_ = os2::UniqueFd(fds[1]);
  signal_write_fd = write_end_.get();
  install(SIGINT, &old_int_);
  install(SIGTERM, &old_term_);
}

SignalPipe::~SignalPipe() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  signal_write_fd = -1;
}

int SignalPipe::take() {
  int last = 0;
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(read_end_.get(), bytes, sizeof bytes)) > 0) last = bytes[n - 1];
  return last;
}

}  // namespace vhost
