// pty_child.h - fmremote on a pseudo-terminal, as a user at a terminal would run it.
//
// A small shell stand-in leads the terminal's session and runs the program as its foreground
// job, in a process group of its own: only then does Ctrl-Z stop the program as it would under
// a real shell (the kernel discards stop signals in an orphaned process group).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fmremote_test {

struct JobEnd {
  bool ended = false;  // false: still running at the time-out
  int exitCode = -1;
  int signal = 0;  // the signal that ended the job, if one did
};

class PtyChild {
 public:
  PtyChild(const std::string& program, const std::vector<std::string>& args);
  ~PtyChild();  // kills the job and the shell by pid if they still run
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return job_; }  // the program's own pid
  void Type(const std::string& bytes);
  // Waits until the screen output so far contains text.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout);
  std::string Screen() const;
  // The terminal's mode as the program left it, read through the terminal's own device.
  termios Mode() const;
  bool WaitStopped(bool stopped, std::chrono::milliseconds timeout) const;
  JobEnd Wait(std::chrono::milliseconds timeout);

 private:
  void Drain();

  pid_t shell_ = -1;
  pid_t job_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open to read the mode
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string screen_;
  std::thread reader_;
};

bool IsRaw(const termios& mode);
bool IsCooked(const termios& mode);

}  // namespace fmremote_test
