/*
 * Reports recovered faults and then clears only the untold count, so 3 faults, then 2 later, give
 * "2 (5 in all)".
 */
#include "fault_tally.h"

#include "console.h"

namespace vhost {

std::string FaultTally::Due(Clock::time_point now) {
  if (untold_ == 0 || (lastTold_ && now - *lastTold_ < quiet_)) return {};
  std::string line =
      Format("sound: %s recovered: %llu (%llu in all)", what_.c_str(),
             static_cast<unsigned long long>(untold_), static_cast<unsigned long long>(total_));
  untold_ = 0;
  lastTold_ = now;
  return line;
}

}  // namespace vhost
