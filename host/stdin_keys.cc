/*
 * Forwards a descriptor's bytes as keys, up to 256 a call.
 */
#include "stdin_keys.h"

#include <unistd.h>

#include <cerrno>

namespace vhost {

StdinKeys::StdinKeys(int fd) : fd_(fd) {
  if (::isatty(fd_)) terminal_.emplace(fd_);
}

bool StdinKeys::Pump(const KeySink& sink) {
  unsigned char bytes[256];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  // Interrupted, or nothing there yet: the source goes on. Other errors end it, as end of file
  // does.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  for (ssize_t i = 0; i < n; ++i) sink(bytes[i], 0);
  return n > 0;
}

}  // namespace vhost
