#include "tuner_log.h"

#include <atomic>

#include "log_open.h"

namespace fmbridge {

namespace {

constexpr char kName[] = "kavtun.log";

// The stream of the tuning under way, if any, and whether its log was named as lost since the
// module's last start.
struct OpenLogState {
  FILE* stream = nullptr;
  std::atomic<bool> said{false};
};

OpenLogState current GUARDED_BY(tuneLock);

FILE* Open(const char* mode) {
  if (current.stream != nullptr) std::fclose(current.stream);  // a tuning left without its end
  current.stream = OpenLog(kName, mode, current.said);
  return current.stream;
}

}  // namespace

FILE* TunerLog() { return Open("a"); }

FILE* FreshTunerLog() {
  current.said = false;
  return Open("w");
}

void TunerLogWritten() {
  if (current.stream != nullptr) std::fclose(current.stream);  // unlocks, then closes
  current.stream = nullptr;
}

}  // namespace fmbridge
