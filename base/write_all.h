// write_all.h - write all of a buffer to a descriptor, once for every part that needs it.
// Header-only: the host and fmremote use it without the kernel layer's library.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace base {

// Writes every byte, writing again after a short write and after a signal interrupted the
// write (EINTR, whatever SA_RESTART says). False when the descriptor refuses more (a closed
// reader, a full non-blocking pipe, an error): what was written stays written, and `written`,
// when given, grows by its count either way.
inline bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    if (written != nullptr) *written += static_cast<size_t>(n);
  }
  return true;
}

inline bool WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

}  // namespace base
