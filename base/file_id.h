// file_id.h - a file's identity (its device and inode), to tell it from one that has taken its
// place under the same name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace base {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;

  static FileId Of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  bool operator==(const FileId&) const = default;
};

}  // namespace base
