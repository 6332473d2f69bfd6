// timed_module.h - the FM module loaded the way a host loads it (through the host's own loader),
// on a bus that timestamps every divider write.
//
// The contract's service table has no room for a context pointer, so the bus it points to is
// one per process: only one TimedModule may exist at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline constexpr unsigned kTunerAddress = 0xC2;

struct DividerWrite {
  int divider;
  Clock::time_point at;
};

class TimedModule {
 public:
  // Loads it, then PLINIT with the bench's services; empty error on success.
  explicit TimedModule(const std::string& path);
  ~TimedModule();  // PLDONE, then unloads it
  TimedModule(const TimedModule&) = delete;
  TimedModule& operator=(const TimedModule&) = delete;

  const std::string& error() const { return error_; }
  // The thread PLINIT started (the link thread), found by the threads that appeared.
  std::optional<pid_t> LinkThread() const { return linkThread_; }
  // Waits for the next divider write with this divider, at most until the deadline.
  std::optional<Clock::time_point> AwaitDivider(int divider, Clock::time_point deadline);
  // Every divider write not yet awaited or taken, in order.
  std::vector<DividerWrite> TakeDividers();
  // Called on the tuning thread after each divider write, as the host's publisher is; null: none.
  static void OnDivider(void (*hook)(int divider));
  // A key, as the host forwards it (PLPRESS).
  APIRET Press(unsigned char key) { return plugin_->Press(key, 0); }

 private:
  std::unique_ptr<vhost::Plugin> plugin_;
  std::string error_;
  std::optional<pid_t> linkThread_;
};

}  // namespace bench
