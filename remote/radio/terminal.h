// terminal.h - the interactive radio's hold on the terminal.
//
// RawTerminal puts the terminal into key-at-a-time mode without echo and puts it back when it
// goes out of scope. SignalWatch turns the signals that end or stop a program into a pending
// number that the event loop collects, so the way out always runs through those destructors.
#pragma once

#include <termios.h>

#include <csignal>
#include <memory>

namespace fmremote {

class RawTerminal {
 public:
  // Null when fd is not a terminal or its mode cannot be changed.
  static std::unique_ptr<RawTerminal> Enter(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  void Restore();  // back to the saved mode (also before the program stops on Ctrl-Z)
  bool Resume();   // raw again (after the program continues)

 private:
  RawTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  int fd_;
  termios saved_;
  bool raw_ = false;
};

class SignalWatch {
 public:
  SignalWatch();   // catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP and SIGWINCH
  ~SignalWatch();  // puts the previous handlers back
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The signal caught since the last call, or 0.
  int TakePending();
  // Stops the program as Ctrl-Z would, returning once it continues.
  void StopSelf();
  // After the watch is gone: ends the program by the signal that asked for it.
  static void ResendFatal(int signo);

 private:
  static constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};
  struct sigaction previous_[std::size(kWatched)];
};

bool EndsProgram(int signo);

}  // namespace fmremote
