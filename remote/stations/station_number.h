// station_number.h - digit buttons pressed one after another make a station's number.
//
// A second digit pressed within the pause ends the number at once ("1" "2": station 12). A
// first digit ends it at once too when no second digit could make a station there is (with 9
// stations, "3" is station 3 straight away); otherwise the pause ends it.
#pragma once

#include <chrono>
#include <optional>

namespace fmremote {

inline constexpr std::chrono::milliseconds kStationNumberPause{1500};

class StationNumber {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StationNumber(Clock::duration pause = kStationNumberPause) : pause_(pause) {}

  // A digit pressed at `now`, with `stations` in the list: the number, when it is complete.
  std::optional<int> Press(int digit, size_t stations, Clock::time_point now);
  // The first digit on its own, once the pause has passed.
  std::optional<int> Expire(Clock::time_point now);
  // When Expire will end the number; empty when no digit waits.
  std::optional<Clock::time_point> Deadline() const;
  // Another button was pressed: the digit so far is dropped.
  void Cancel() { first_.reset(); }

 private:
  Clock::duration pause_;
  std::optional<int> first_;
  Clock::time_point deadline_{};
};

}  // namespace fmremote
