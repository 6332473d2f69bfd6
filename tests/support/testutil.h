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

// A fresh directory (mode 0700), removed with everything in it at the end of the object's life.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidora-test-XXXXXX").string();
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
  TempCwd() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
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
