#include "tuner_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "log_open.h"

namespace fmbridge {

namespace {

constexpr char kName[] = "kavtun.log";

// The stream of the tuning under way, if any, and whether its log was named as lost since the
// module's last start.
struct OpenLogState {
  FILE* stream = nullptr;
  std::atomic<bool> said{false};
  bool lostSaid = false;  // that a tuning's lines could not be written, since the last start
};

OpenLogState current GUARDED_BY(tuneLock);

FILE* Open(const char* mode) REQUIRES(tuneLock) {
  if (current.stream != nullptr) std::fclose(current.stream);  // a tuning left without its end
  current.stream = OpenLog(kName, mode, current.said);
  return current.stream;
}

}  // namespace

FILE* TunerLog() { return Open("a"); }

FILE* FreshTunerLog() {
  current.said = false;
  current.lostSaid = false;
  return Open("w");
}

void TunerLogWritten() {
  if (current.stream == nullptr) return;
  // Unlocks, then closes. A write that stopped short (the disk full) left nothing of its lines.
  if (std::fclose(current.stream) != 0 && !current.lostSaid) {
    int err = errno;
    std::fprintf(stderr, "fmbridge: %s: lines could not be written (%s) and are lost; said once\n",
                 kName, std::strerror(err));
    current.lostSaid = true;
  }
  current.stream = nullptr;
}

}  // namespace fmbridge
