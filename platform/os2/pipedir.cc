// The pipe directory: where pipes live, and which directories are refused.
#include "pipedir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dospipe.h"
#include "errno_code.h"

namespace os2 {

namespace {

constexpr std::string_view kPrefix = "\\PIPE\\";
constexpr std::string_view kLockSuffix = ".lock";

bool PlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// Which directory the environment names. Relative paths are ignored: the two ends of a pipe may
// run in different current directories.
std::string ChosenDirectory() {
  const char* own = std::getenv("VIDORA_PIPE_DIR");
  if (own != nullptr && own[0] == '/') return own;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/vidora-pipes";
  return "/tmp/vidora-pipes-" + std::to_string(geteuid());
}

APIRET MakeDirectory(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) == 0) {
    // The umask may have taken bits we need. Through a descriptor that refuses a symbolic link,
    // so a swapped-in link cannot send the change elsewhere.
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      fchmod(fd, 0700);
      close(fd);
    }
    return NO_ERROR;
  }
  if (errno == EEXIST) return NO_ERROR;  // checked next
  return ErrnoToRc(errno, ERROR_PATH_NOT_FOUND);
}

// lstat, not stat: a symbolic link in the directory's place could point anywhere.
APIRET CheckDirectory(const std::string& directory) {
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (st.st_uid != geteuid()) return ERROR_ACCESS_DENIED;
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

}  // namespace

APIRET PipeComponent(PCSZ pipeName, std::string* component) {
  if (pipeName == nullptr || component == nullptr) return ERROR_INVALID_PARAMETER;
  std::string_view name(pipeName);
  if (name.size() < kPrefix.size() || strncasecmp(name.data(), kPrefix.data(), kPrefix.size()) != 0)
    return ERROR_PATH_NOT_FOUND;
  name.remove_prefix(kPrefix.size());
  if (!PlainComponent(name)) return ERROR_PATH_NOT_FOUND;
  // Upper case, as OS/2 names are case-blind. It also keeps a socket from ever being named like
  // another pipe's lock file, whose suffix is lower case.
  component->assign(name);
  for (char& c : *component) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return NO_ERROR;
}

APIRET PipeDirectory(std::string* directory) {
  if (directory == nullptr) return ERROR_INVALID_PARAMETER;
  std::string chosen = ChosenDirectory();
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  if (APIRET rc = MakeDirectory(chosen); rc != NO_ERROR) return rc;
  if (APIRET rc = CheckDirectory(chosen); rc != NO_ERROR) return rc;
  *directory = std::move(chosen);
  return NO_ERROR;
}

APIRET ResolvePipe(PCSZ pipeName, PipePaths* paths) {
  if (paths == nullptr) return ERROR_INVALID_PARAMETER;
  std::string component;
  if (APIRET rc = PipeComponent(pipeName, &component); rc != NO_ERROR) return rc;
  std::string directory;
  if (APIRET rc = PipeDirectory(&directory); rc != NO_ERROR) return rc;
  std::string socket = directory + "/" + component;
  if (socket.size() + kLockSuffix.size() >= sizeof(sockaddr_un::sun_path))
    return ERROR_FILENAME_EXCED_RANGE;
  paths->lock = socket + std::string(kLockSuffix);
  paths->socket = std::move(socket);
  return NO_ERROR;
}

}  // namespace os2

APIRET PipeSocketPath(PCSZ pipeName, std::string* socketPath) {
  if (socketPath == nullptr) return ERROR_INVALID_PARAMETER;
  os2::PipePaths paths;
  if (APIRET rc = os2::ResolvePipe(pipeName, &paths); rc != NO_ERROR) return rc;
  *socketPath = std::move(paths.socket);
  return NO_ERROR;
}
