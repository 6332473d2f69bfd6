// own_place.cc - the host's executable and the places found from it.
#include "own_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vhost {
namespace {

constexpr const char kModulesPlace[] = "lib/vidora";

bool IsFile(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string OwnExecutable(const char* what, std::string& error) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
    error = std::string(what) + ": cannot find the host's own executable (/proc/self/exe): " +
            (n < 0 ? std::strerror(errno) : "name too long");
    return {};
  }
  return std::string(path, static_cast<size_t>(n));
}

std::string BesideOwnFolder(const std::string& executable, const std::string& place) {
  // The folder above the executable's ("/usr/bin/vidora-host": "/usr"; "/bin/vidora-host": "").
  const size_t folder = executable.find_last_of('/');
  const size_t prefix = folder == 0 || folder == std::string::npos
                            ? std::string::npos
                            : executable.find_last_of('/', folder - 1);
  return (prefix == std::string::npos ? std::string() : executable.substr(0, prefix)) + "/" + place;
}

std::string ModulePath(const std::string& given, const std::string& executable, std::string& error) {
  if (given.find('/') != std::string::npos) return given;
  // dlopen would look a bare name up on the library path; the user means one of these files.
  if (IsFile(given)) return given;  // Plugin::Load takes it from the current directory
  const std::string installed = BesideOwnFolder(executable, kModulesPlace);
  for (const std::string& name : {given, given + ".so"}) {
    if (!executable.empty() && IsFile(installed + "/" + name)) return installed + "/" + name;
    if (given.ends_with(".so")) break;
  }
  error = "cannot load module " + given + ": no such file in the current directory" +
          (executable.empty() ? std::string() : " nor in " + installed);
  return {};
}

}  // namespace vhost
