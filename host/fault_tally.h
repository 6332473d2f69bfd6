// fault_tally.h - faults the sound loop recovers from by itself (overruns, underruns), counted
// and told at most once a quiet period: a card that drops a period now and then must not fill
// the user's terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vhost {

class FaultTally {
 public:
  using Clock = std::chrono::steady_clock;

  // `what`: the faults in words, plural ("overruns or underruns").
  explicit FaultTally(std::string what, Clock::duration quiet = std::chrono::minutes(1))
      : what_(std::move(what)), quiet_(quiet) {}

  void Note() { ++total_, ++untold_; }
  // The line to print at `now`, or empty: faults not yet told, and the quiet period since the
  // last line over (the first fault is told at once).
  std::string Due(Clock::time_point now);
  uint64_t Total() const { return total_; }

 private:
  const std::string what_;
  const Clock::duration quiet_;
  uint64_t total_ = 0;
  uint64_t untold_ = 0;
  std::optional<Clock::time_point> lastTold_;
};

}  // namespace vhost
