// link_counters.h - how the link thread's waits ended: what its tests read, and nothing else does.
#pragma once

#include <atomic>
#include <cstdint>

namespace fmbridge {

// How the link thread's waits ended, since the module was loaded: what tests look at to tell a
// cycle the remote cut short from one that ran its second, and a thread that sleeps from one
// that spins.
struct LinkCounters {
  std::atomic<uint64_t> cycles{0};    // waits ended: each is followed by a read
  std::atomic<uint64_t> woken{0};     // waits the pipe or a stop ended early
  std::atomic<uint64_t> timedOut{0};  // waits that lasted until the next beat
  std::atomic<uint64_t> beats{0};     // presence writes of the cycle (the attach's not counted)
};
const LinkCounters& Counters();

}  // namespace fmbridge
