#include "log_open.h"

#include <cerrno>
#include <cstring>

#include "textstream.h"

namespace fmbridge {

FILE* OpenLog(const char* name, const char* mode, std::atomic<bool>& said, int* descriptor) {
  FILE* log = OpenTextStream(name, mode, descriptor);
  if (log == nullptr && !said.exchange(true)) {
    int err = errno;
    std::fprintf(stderr, "fmbridge: %s cannot be opened (%s); its lines are lost\n", name,
                 std::strerror(err));
  }
  return log;
}

}  // namespace fmbridge
