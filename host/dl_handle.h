// dl_handle.h - owns one dlopen handle and closes it exactly once, and what may be dlopened.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vhost {

struct DlCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

// Why `path` may not be given to dlopen, or empty: only a regular file is. The loader reads
// whatever it opens, and a FIFO there would hold it (and the host, deaf to signals) for good.
inline std::string NotLoadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return S_ISREG(st.st_mode) ? std::string() : "not a regular file";
}

}  // namespace vhost
