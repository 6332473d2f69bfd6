#include "log_open.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "textstream.h"

namespace fmbridge {

namespace {

// Another host in the same directory holds the tuner log only while it writes one tuning's
// lines: a lock found taken is looked at again for a short while, so that two hosts tuning at
// the same moment both keep their lines, and one stopped mid-tuning costs the other no more.
constexpr int kLockLooks = 50;
constexpr long kLockLookGapNs = 1'000'000;

FILE* OpenWhenFree(const char* name, const char* mode, int* descriptor) {
  FILE* log = OpenTextStream(name, mode, descriptor);
  for (int look = 1; log == nullptr && errno == EWOULDBLOCK && look < kLockLooks; ++look) {
    timespec gap{0, kLockLookGapNs};
    nanosleep(&gap, nullptr);
    log = OpenTextStream(name, mode, descriptor);
  }
  return log;
}

}  // namespace

FILE* OpenLog(const char* name, const char* mode, std::atomic<bool>& said, int* descriptor) {
  FILE* log = OpenWhenFree(name, mode, descriptor);
  if (log == nullptr && !said.exchange(true)) {
    int err = errno;
    std::fprintf(stderr, "fmbridge: %s cannot be opened (%s); its lines are lost\n", name,
                 std::strerror(err));
  }
  return log;
}

}  // namespace fmbridge
