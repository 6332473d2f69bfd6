#include "tuner_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pipe_place.h"
#include "unique_fd.h"
#include "write_all.h"

namespace vhost {

std::unique_ptr<TunerRecord> TunerRecord::ForPipe(const char* pipeName, std::string& error) {
  std::string socket;
  if (PipeSocketPath(pipeName, &socket) != NO_ERROR) {
    std::string directory, reason;
    PipeDirectoryRefusal(&directory, &reason);
    error = "the tuner's state is not published: the pipe directory " + directory + " is " +
            (reason.empty() ? "unusable" : reason);
    return nullptr;
  }
  return std::make_unique<TunerRecord>(socket + ".tuner." + std::to_string(::getpid()));
}

TunerRecord::~TunerRecord() {
  if (!written_) return;
  ::unlink(path_.c_str());
  ::unlink((path_ + ".new").c_str());
}

bool TunerRecord::Write(const std::string& text) {
  const std::string fresh = path_ + ".new";
  written_ = true;  // from now on there may be something to remove
  // The directory is the user's own (0700): a name in it is nobody else's to swap.
  base::UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600));
  if (!fd) return false;
  if (!base::WriteAll(fd.get(), text)) {
    const int saved = errno;
    ::unlink(fresh.c_str());
    errno = saved;
    return false;
  }
  fd.reset();
  return std::rename(fresh.c_str(), path_.c_str()) == 0;
}

}  // namespace vhost
