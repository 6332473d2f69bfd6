// radio_screen.h - the interactive radio on a terminal of the bench's own, and what it has shown.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class RadioScreen {
 public:
  // Starts `fmremote` (no command: the interactive radio) on a new pseudo-terminal.
  explicit RadioScreen(const std::string& fmremote);
  ~RadioScreen();  // q, and the process ended by pid if it is still there after 10 s
  RadioScreen(const RadioScreen&) = delete;
  RadioScreen& operator=(const RadioScreen&) = delete;

  bool Started() const { return pid_ > 0; }
  int Fd() const { return master_; }  // readable when the radio has drawn more
  // Reads what the radio drew since the last call, without waiting; appended to Shown().
  void Drain();
  const std::string& Shown() const { return shown_; }
  // Forgets what was shown: a search then looks only at what comes after.
  void Forget() { shown_.clear(); }

 private:
  pid_t pid_ = 0;
  int master_ = -1;
  std::string shown_;
};

}  // namespace bench
