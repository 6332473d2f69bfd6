#include "tuning_notice.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vhost {

TuningNotice::TuningNotice() : event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!event_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void TuningNotice::Post(std::string text) {
  {
    base::MutexLock lock(mutex_);
    latest_ = std::move(text);
  }
  uint64_t one = 1;
  // A full counter still reads as readable: a failed write loses no notice.
  [[maybe_unused]] ssize_t n = write(event_.get(), &one, sizeof one);
}

std::string TuningNotice::Take() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(event_.get(), &count, sizeof count);
  base::MutexLock lock(mutex_);
  return latest_;
}

}  // namespace vhost
