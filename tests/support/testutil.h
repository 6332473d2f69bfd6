// Small helpers shared by the test suites: the scratch directories and file I/O of support/, and
// a directory another user can reach.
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

#include "file_bytes.h"
#include "scratch_dir.h"

namespace testutil {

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

}  // namespace testutil
