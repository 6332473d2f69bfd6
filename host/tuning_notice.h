// tuning_notice.h - the latest tuning, handed from whichever thread tuned to the main loop.
//
// Modules tune from threads of their own; the window may only be drawn on the main thread. A
// tuning posts its text and makes the notice's descriptor readable; the main loop, which
// watches that descriptor, takes the text and shows it.
#pragma once

#include <string>

#include "unique_fd.h"
#include "mutex.h"

namespace vhost {

class TuningNotice {
 public:
  TuningNotice();  // throws std::system_error if it cannot make its descriptor

  int Fd() const { return event_.get(); }
  // Any thread: the newest text replaces an older one not yet taken.
  void Post(std::string text);
  // The main loop's thread: the newest text, and the descriptor quiet again.
  std::string Take();

 private:
  base::UniqueFd event_;
  base::Mutex mutex_;
  std::string latest_ GUARDED_BY(mutex_);
};

}  // namespace vhost
