// fuzz_scratch.h - a fuzz target's working directory: private, made on a memory file system where
// there is one, so that a file written for every input costs no disk, and gone when the run ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "scratch_dir.h"

namespace fuzz {

struct Scratch {
  std::string dir;
  const char* file = nullptr;  // the one file the target writes there, if any
};

inline Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Makes a fresh directory for `target` the working directory; `file` (or null) names the one file
// the target writes in it. Both are removed when the process exits.
inline void EnterScratchDirectory(const char* target, const char* file) {
  const char* base = "/dev/shm";
  struct stat st {};
  if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode) || access(base, W_OK | X_OK) != 0) {
    base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = "/tmp";
  }
  const std::string dir = testutil::MakeScratchDirectory(base, target).string();
  if (chdir(dir.c_str()) != 0) std::abort();
  TheScratch() = Scratch{dir, file};
  std::atexit([] {
    const Scratch& scratch = TheScratch();
    if (scratch.file != nullptr) unlink((scratch.dir + "/" + scratch.file).c_str());
    rmdir(scratch.dir.c_str());
  });
}

}  // namespace fuzz
