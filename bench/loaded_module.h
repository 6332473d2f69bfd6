// loaded_module.h - the FM module loaded the way a host loads it, on a bus that timestamps
// every divider write.
//
// The contract's service table has no room for a context pointer, so the bus it points to is
// one per process: only one LoadedModule may exist at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline constexpr unsigned kTunerAddress = 0xC2;

struct DividerWrite {
  int divider;
  Clock::time_point at;
};

class LoadedModule {
 public:
  // dlopen, then PLINIT with the bench's services; empty error on success.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();  // PLDONE, then dlclose
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& error() const { return error_; }
  // The thread PLINIT started (the link thread), found by the threads that appeared.
  std::optional<pid_t> LinkThread() const { return linkThread_; }
  // Waits for the next divider write with this divider, at most until the deadline.
  std::optional<Clock::time_point> AwaitDivider(int divider, Clock::time_point deadline);

 private:
  void* handle_ = nullptr;
  std::string error_;
  std::optional<pid_t> linkThread_;
};

}  // namespace bench
