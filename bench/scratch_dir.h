// scratch_dir.h - a benchmark's scratch directory: the current directory while it lives, with
// the pipe directory inside it, removed at the end. The modules write their logs in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace bench {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
    ::setenv("VIDORA_PIPE_DIR", (path_ / "pipes").c_str(), 1);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
