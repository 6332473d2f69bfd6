// Small helpers shared by the test suites: a temporary directory, the same as the working
// directory, one with the pipe directory in it, and file I/O.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testutil {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Where a test that another user must reach makes its directory: the temporary directory when
// every directory on the way to it lets others pass, else /tmp (a private TMPDIR, mode 0700, as
// pam_tmpdir makes it, would keep that user out).
inline std::filesystem::path ReachableByOthers() {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (std::filesystem::path at = dir;; at = at.parent_path()) {
    struct stat st {};
    if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
    if (at == at.root_path() || at.empty()) return dir;
  }
}

// A fresh directory (mode 0700) in `parent`, removed with everything in it at the end of the
// object's life.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "vidora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Restore write permission on anything a test locked down, then remove the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

  // Writes a file in the directory; its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path file = path_ / name;
    WriteFile(file, bytes);
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A TempDir that is the current directory for the object's life.
class TempCwd : public TempDir {
 public:
  explicit TempCwd(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : TempDir(parent), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(Path());
  }
  ~TempCwd() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

 private:
  std::filesystem::path previous_;
};

// A TempCwd whose "pipes" folder is the pipe directory for the object's life, so that a module's
// logs and its pipe live side by side; the pipe layer makes the folder when it needs it.
class TempPipeCwd : public TempCwd {
 public:
  TempPipeCwd() { ::setenv("VIDORA_PIPE_DIR", PipeDir().c_str(), 1); }
  ~TempPipeCwd() { ::unsetenv("VIDORA_PIPE_DIR"); }
  std::filesystem::path PipeDir() const { return Path() / "pipes"; }
};

}  // namespace testutil
