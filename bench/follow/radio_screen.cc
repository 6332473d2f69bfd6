// radio_screen.cc - forkpty: the radio is the session leader of its terminal, as on a console.
#include "radio_screen.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "child_exit.h"

namespace bench {

// Runs the radio as a child on a pseudo-terminal of 24 rows by 100 columns and gathers what it
// draws. The master side is made non-blocking, which lets Drain read until nothing is left; the
// destructor types q, then waits for the child.
RadioScreen::RadioScreen(const std::string& fmremote) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    ::setenv("TERM", "xterm", 1);
    ::execl(fmremote.c_str(), fmremote.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    pid_ = 0;
    return;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

RadioScreen::~RadioScreen() {
  if (pid_ > 0) {
    (void)!::write(master_, "q", 1);
    AwaitExit(pid_, "the interactive radio", std::chrono::seconds(10));  // past it, ended
  }
  if (master_ >= 0) ::close(master_);
}

void RadioScreen::Drain() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Reached with EAGAIN when nothing is waiting, and with EIO once the radio's side is closed.
    if (n <= 0) return;
    shown_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace bench
