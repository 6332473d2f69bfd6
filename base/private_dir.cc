// Making a private directory, and judging one.
#include "private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "unique_fd.h"

namespace base {
namespace {

constexpr mode_t kPrivateMode = 0700;

// Sets the mode of what `fd` (an O_PATH descriptor) names. fchmod refuses O_PATH descriptors, and
// the directory may be closed to its owner now (the umask took its bits), so it cannot be opened
// for reading: through the descriptor's /proc link, else the kernel's fchmodat2.
int ChangeModeOf(int fd, mode_t mode) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (chmod(link.c_str(), mode) == 0) return 0;
#ifdef SYS_fchmodat2
  if (syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0) return 0;
#else
  if (syscall(452 /* fchmodat2 */, fd, "", mode, AT_EMPTY_PATH) == 0) return 0;
#endif
  return -1;
}

// mkdir takes the umask off the mode; set the mode meant on what was made. If it fails, the
// caller's judging of the directory finds out.
void SetMadeMode(const std::string& directory) {
  UniqueFd fd(open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  if ((st.st_mode & 07777) != kPrivateMode) ChangeModeOf(fd.get(), kPrivateMode);
}

}  // namespace

int MakePrivateDirectory(const std::string& directory) {
  if (mkdir(directory.c_str(), kPrivateMode) != 0) return errno;
  SetMadeMode(directory);
  return 0;
}

namespace {

std::string ModeText(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string PrivateDirectoryRefusal(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != ::geteuid()) return "owned by uid " + std::to_string(st.st_uid);
  bool group = (st.st_mode & S_IRWXG) != 0;
  bool others = (st.st_mode & S_IRWXO) != 0;
  if (group || others) {
    const char* whom = group && others ? "group and others" : group ? "group" : "others";
    return std::string("open to ") + whom + " (" + ModeText(st.st_mode) + ")";
  }
  if ((st.st_mode & S_IRWXU) != S_IRWXU) return "closed to its owner (" + ModeText(st.st_mode) + ")";
  return {};
}

}  // namespace base
