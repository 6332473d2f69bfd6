/*
 * Saves the terminal's settings, applies a raw variant of them and puts the saved ones back on
 * destruction.
 */
#include "raw_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vhost {

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0)
    throw std::system_error(errno, std::generic_category(), "tcgetattr");
  termios raw = saved_;
  ::cfmakeraw(&raw);
  // cfmakeraw turns output processing off; the saved flags bring it back.
  raw.c_oflag = saved_.c_oflag;
  raw.c_lflag |= ISIG;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read waits for at least one byte, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0)
    throw std::system_error(errno, std::generic_category(), "tcsetattr");
}

RawTerminal::~RawTerminal() { ::tcsetattr(fd_, TCSANOW, &saved_); }

}  // namespace vhost
