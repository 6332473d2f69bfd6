// Pipe names to socket paths. Whatever the name, an accepted one lands directly inside the pipe
// directory, and a name is accepted exactly when it is "\PIPE\" (any case) and one plain
// component; the socket is named after that component in upper case.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "dospipe.h"
#include "pipe_place.h"
#include "vidora_pipe_home.h"

namespace {

std::string pipeDir;  // the fuzz run's own 0700 directory

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "pipe_name_fuzz: %s for a name of %zu bytes\n", what, name.size());
  std::abort();
}

// The rule, written out independently of the layer: the prefix, then one component that is
// neither empty nor "." nor "..", with no separator and no control character.
bool PlainPipeName(std::string_view name, std::string* component) {
  constexpr std::string_view kPrefix = "\\PIPE\\";
  if (name.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kPrefix[i]) return false;
  }
  std::string_view rest = name.substr(kPrefix.size());
  if (rest.empty() || rest == "." || rest == "..") return false;
  component->clear();
  for (unsigned char c : rest) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    component->push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                                              : static_cast<char>(c));
  }
  return true;
}

// The socket and its lock file ("NAME.lock") must both fit a socket address.
bool FitsASocket(const std::string& component) {
  return pipeDir.size() + 1 + component.size() + std::strlen(".lock") <
         sizeof(sockaddr_un::sun_path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/pipe-name-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chmod(dir, 0700) != 0) std::abort();
  pipeDir = dir;
  setenv(lumitune::kPipeDirectoryVariable, dir, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A C string ends at its first NUL, as every caller's name does.
  std::string name(reinterpret_cast<const char*>(data), size);
  name.resize(std::strlen(name.c_str()));

  std::string path = "unchanged";
  APIRET rc = PipeSocketPath(name.c_str(), &path);

  std::string component;
  bool plain = PlainPipeName(name, &component);
  if (!plain) {
    if (rc != ERROR_PATH_NOT_FOUND) Fail("a name that is not a plain pipe name was not refused", name);
    if (path != "unchanged") Fail("a refused name changed the path", name);
    return 0;
  }
  if (!FitsASocket(component)) {
    if (rc != ERROR_FILENAME_EXCED_RANGE) Fail("a path too long for a socket was not refused", name);
    return 0;
  }
  if (rc != NO_ERROR) Fail("a plain pipe name was refused", name);
  if (path != pipeDir + "/" + component) Fail("the socket is not the upper-cased component", name);

  // And as the file system sees the path: its parent is the pipe directory itself.
  std::filesystem::path socket(path);
  if (socket.lexically_normal().parent_path() != std::filesystem::path(pipeDir))
    Fail("the socket lies outside the pipe directory", name);
  if (socket.filename() == "." || socket.filename() == "..") Fail("the socket is a dot entry", name);
  return 0;
}
