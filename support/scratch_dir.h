// scratch_dir.h - the one way a test, a benchmark or a fuzz target makes a scratch directory of
// its own (mkdtemp, checked), and the directories built on it: removed at the end, the current
// directory meanwhile, the pipe directory inside it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "file_bytes.h"
#include "vidora_pipe_home.h"

namespace testutil {

// A fresh directory PARENT/PREFIX-XXXXXX, mode 0700; throws std::system_error when none can be
// made (a missing or full parent), rather than hand back a pattern that names nothing.
inline std::filesystem::path MakeScratchDirectory(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

// A fresh directory (mode 0700) in `parent`, removed with everything in it at the end of the
// object's life.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                   std::string_view prefix = "vidora-test")
      : path_(MakeScratchDirectory(parent, prefix)) {}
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
  explicit TempCwd(const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                   std::string_view prefix = "vidora-test")
      : TempDir(parent, prefix), previous_(std::filesystem::current_path()) {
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
  TempPipeCwd() : TempPipeCwd("vidora-test") {}
  explicit TempPipeCwd(std::string_view prefix)
      : TempCwd(std::filesystem::temp_directory_path(), prefix) {
    ::setenv(lumitune::kPipeDirectoryVariable, PipeDir().c_str(), 1);
  }
  ~TempPipeCwd() { ::unsetenv(lumitune::kPipeDirectoryVariable); }
  std::filesystem::path PipeDir() const { return Path() / "pipes"; }
};

}  // namespace testutil
