/*
 * Ties the pid written in a lock file to what /proc shows of that process. LockHolder passes the
 * figure from ReadPid to HoldsLockOn, which walks the process's descriptors, keeps those with the
 * file's device and inode, and has DescriptionLocks look for a lock. A failed look counts as no
 * lock seen.
 */
#include "pid_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_id.h"
#include "unique_fd.h"

namespace base {

namespace {

// Whether the open file description behind /proc/PID/fd/FD holds a lock: fdinfo lists one
// "lock:" line for each lock of that description.
bool DescriptionLocks(const std::string& fdinfo) {
  UniqueFd info(::open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC));
  if (!info) return false;
  char text[1024];
  ssize_t n = ::read(info.get(), text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  return std::strstr(text, "\nlock:\t") != nullptr;
}

}  // namespace

bool WritePid(int fd) {
  std::string text = std::to_string(::getpid()) + "\n";
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
  struct stat st {};
  // Over "12345\n", writing "678\n" leaves "678\n5\n" until this cut.
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size()))
    (void)::ftruncate(fd, static_cast<off_t>(text.size()));
  return true;
}

pid_t ReadPid(int fd) {
  char text[24];
  ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return 0;
  const char* end = text + n;
  pid_t pid = 0;
  auto [stop, ec] = std::from_chars(text, end, pid);
  // Digits that run to the end of what was read ("123" with no line feed) give 0, and testing that
  // first keeps *stop within the bytes read.
  if (ec != std::errc() || stop == text || stop == end || *stop != '\n' || pid <= 0) return 0;
  return pid;
}

bool HoldsLockOn(pid_t pid, const struct stat& file) {
  std::string proc = "/proc/" + std::to_string(pid);
  DIR* fds = ::opendir((proc + "/fd").c_str());
  if (fds == nullptr) return false;
  bool holds = false;
  while (struct dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::stat((proc + "/fd/" + entry->d_name).c_str(), &st) != 0) continue;
    if (FileId::Of(st) != FileId::Of(file)) continue;
    // The process may have the file open more than once, so a description without a lock does not
    // end the search.
    if ((holds = DescriptionLocks(proc + "/fdinfo/" + entry->d_name))) break;
  }
  ::closedir(fds);
  return holds;
}

pid_t LockHolder(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return 0;
  pid_t pid = ReadPid(fd);
  return pid > 0 && HoldsLockOn(pid, file) ? pid : 0;
}

}  // namespace base
