// raw_terminal.h - puts a terminal in raw mode for as long as the object lives.
//
// Keys arrive one by one, unechoed, with no line editing. Ctrl-C still raises SIGINT, so the
// user can end the host the usual way; the quit and suspend characters are switched off
// (a core dump or a stop would leave the terminal raw). Output keeps its line-feed
// translation, so lines the host prints still start at the left margin.
#pragma once

#include <termios.h>

namespace vhost {

class RawTerminal {
 public:
  explicit RawTerminal(int fd);  // throws std::system_error if the mode cannot be set
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal();  // restores the saved mode

 private:
  int fd_;
  termios saved_{};
};

}  // namespace vhost
