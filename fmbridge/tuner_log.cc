#include "tuner_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "file_id.h"
#include "log_open.h"

namespace fmbridge {

namespace {

constexpr char kName[] = "kavtun.log";

// The open log and the file it was when opened. Closed when the module is unloaded or the
// process ends, as the standard streams are.
class HeldLog {
 public:
  ~HeldLog() { Close(); }

  // The stream, if "kavtun.log" still names the file it writes to, as it was; else opened again.
  FILE* Current(const char* mode) {
    if (stream_ != nullptr && StillNamed()) return stream_;
    Close();
    int fd = -1;
    stream_ = OpenLog(kName, mode, said_, &fd);
    if (stream_ != nullptr && fstat(fd, &opened_) != 0) Close();
    fd_ = stream_ != nullptr ? fd : -1;
    return stream_;
  }
  // Appending whatever the file is emptied to, by the user as by a start: never past its end.
  // Each start names a log that cannot be opened once.
  FILE* Fresh() {
    said_ = false;
    FILE* log = Current("a");
    if (log != nullptr && (std::fflush(log) != 0 || ftruncate(fd_, 0) != 0)) Close();
    return stream_;
  }
  void Flush() {
    if (stream_ != nullptr && std::fflush(stream_) != 0) Close();  // opened again next time
  }

 private:
  // The name is the held file itself (not a link to it), with the owner, mode and links it had:
  // nothing an open's rules look at has changed.
  bool StillNamed() const {
    struct stat now {};
    return lstat(kName, &now) == 0 && base::FileId::Of(now) == base::FileId::Of(opened_) &&
           now.st_mode == opened_.st_mode &&
           now.st_uid == opened_.st_uid && now.st_gid == opened_.st_gid &&
           now.st_nlink == opened_.st_nlink;
  }
  void Close() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
  }

  FILE* stream_ = nullptr;
  int fd_ = -1;  // the stream's
  struct stat opened_ {};
  std::atomic<bool> said_{false};
};

HeldLog held GUARDED_BY(tuneLock);

}  // namespace

FILE* TunerLog() { return held.Current("a"); }

FILE* FreshTunerLog() { return held.Fresh(); }

void TunerLogWritten() { held.Flush(); }

}  // namespace fmbridge
