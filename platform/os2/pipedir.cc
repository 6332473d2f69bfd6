// The pipe directory: where pipes live, and which directories are refused.
#include "pipedir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dospipe.h"
#include "errno_code.h"
#include "pipe_home.h"
#include "pipe_place.h"
#include "private_dir.h"

namespace os2 {

constexpr std::string_view kLockSuffix = ".lock";

namespace {

constexpr std::string_view kPrefix = "\\PIPE\\";

bool PlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

void Say(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

std::string ErrorText(int err) {
  const char* text = strerrordesc_np(err);  // not translated, and safe on any thread
  return text != nullptr ? text : "error " + std::to_string(err);
}

APIRET MakeDirectory(const std::string& directory, std::string* reason) {
  int err = base::MakePrivateDirectory(directory);
  if (err == 0 || err == EEXIST) return NO_ERROR;  // judged next
  Say(reason, "cannot be made: " + ErrorText(err));
  return ErrnoToRc(err, ERROR_PATH_NOT_FOUND);
}

// What lstat (not stat: a symbolic link in the directory's place could point anywhere) found.
APIRET JudgeDirectory(const struct stat& st, std::string* reason) {
  std::string refusal = base::PrivateDirectoryRefusal(st);
  if (refusal.empty()) return NO_ERROR;
  Say(reason, refusal);
  return ERROR_ACCESS_DENIED;
}

APIRET CheckDirectory(const std::string& directory, std::string* reason) {
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) {
    Say(reason, "cannot be looked at: " + ErrorText(errno));
    return ERROR_PATH_NOT_FOUND;
  }
  return JudgeDirectory(st, reason);
}

}  // namespace

std::string ChosenPipeDirectory() {
  // Relative paths are ignored: the two ends of a pipe may run in different current directories.
  // The application names the variable and the folder (pipe_home.h); the layer keeps the rule.
  const PipeHome home = ApplicationPipeHome();
  std::string chosen;
  const char* own = std::getenv(home.directoryVariable);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (own != nullptr && own[0] == '/') {
    chosen = own;
  } else if (runtime != nullptr && runtime[0] == '/') {
    chosen = std::string(runtime) + "/" + home.folder;
  } else {
    chosen = "/tmp/" + std::string(home.folder) + "-" + std::to_string(geteuid());
  }
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  return chosen;
}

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

APIRET MakePipeDirectory(const std::string& directory, std::string* reason) {
  // Judged at every listen: one look when it is there, the making only when it is not.
  struct stat st {};
  if (lstat(directory.c_str(), &st) == 0) return JudgeDirectory(st, reason);
  if (APIRET rc = MakeDirectory(directory, reason); rc != NO_ERROR) return rc;
  return CheckDirectory(directory, reason);
}

APIRET PipeDirectory(std::string* directory, std::string* reason) {
  if (directory == nullptr) return ERROR_INVALID_PARAMETER;
  std::string chosen = ChosenPipeDirectory();
  if (APIRET rc = MakePipeDirectory(chosen, reason); rc != NO_ERROR) return rc;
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
  paths->directory = std::move(directory);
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

APIRET PipeDirectoryRefusal(std::string* directory, std::string* reason) {
  if (directory == nullptr || reason == nullptr) return ERROR_INVALID_PARAMETER;
  *directory = os2::ChosenPipeDirectory();
  reason->clear();
  return os2::MakePipeDirectory(*directory, reason);
}

APIRET PipeRefusal(PCSZ pipeName, std::string* place, std::string* reason) {
  if (place == nullptr || reason == nullptr) return ERROR_INVALID_PARAMETER;
  if (APIRET rc = PipeDirectoryRefusal(place, reason); rc != NO_ERROR) return rc;
  std::string component;
  if (os2::PipeComponent(pipeName, &component) != NO_ERROR) return NO_ERROR;  // a name, no place
  std::string socket = *place + "/" + component;
  size_t longest = socket.size() + os2::kLockSuffix.size();
  constexpr size_t kMost = sizeof(sockaddr_un::sun_path) - 1;
  if (longest > kMost) {
    *reason = "too long for a pipe's socket (" + component + std::string(os2::kLockSuffix) +
              " in it takes " + std::to_string(longest) + " bytes, at most " +
              std::to_string(kMost) + ")";
    return ERROR_FILENAME_EXCED_RANGE;
  }
  // A socket or a regular file there is replaced at the next listen; a directory is not.
  struct stat st {};
  if (lstat(socket.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *place = std::move(socket);
    *reason = "a directory is in its place";
    return ERROR_BAD_PIPE;
  }
  return NO_ERROR;
}
