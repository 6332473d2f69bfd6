// station_number.cc - a station's number from digit buttons.
#include "station_number.h"

namespace fmremote {

std::optional<int> StationNumber::Press(int digit, size_t stations, Clock::time_point now) {
  if (first_ && now < deadline_) {
    int number = *first_ * 10 + digit;
    first_.reset();
    return number;
  }
  // With 12 stations, 2 returns at once because 20 is past the list, while 1 waits for a possible
  // 10 to 12; 0 waits too, so 0 then 5 gives 5.
  if (static_cast<size_t>(digit) * 10 > stations) {
    first_.reset();
    return digit;
  }
  first_ = digit;
  deadline_ = now + pause_;
  return std::nullopt;
}

std::optional<int> StationNumber::Expire(Clock::time_point now) {
  // At exactly the deadline the digit expires, the same instant from which Press no longer joins a
  // second one to it.
  if (!first_ || now < deadline_) return std::nullopt;
  int number = *first_;
  first_.reset();
  return number;
}

std::optional<StationNumber::Clock::time_point> StationNumber::Deadline() const {
  if (!first_) return std::nullopt;
  return deadline_;
}

}  // namespace fmremote
