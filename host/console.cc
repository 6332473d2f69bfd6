#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace vhost {
namespace {

// A pipe takes a line up to PIPE_BUF bytes in one piece; the loop only matters for long
// texts or a terminal that accepts part of a write.
void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed reader costs only the line (SIGPIPE is ignored)
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void write_line(int fd, std::string_view prefix, std::string_view line) noexcept {
  try {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    write_all(fd, whole);
  } catch (...) {
    // Out of memory: the line is lost, the host goes on.
  }
}

}  // namespace

void print_line(std::string_view line) noexcept { write_line(STDOUT_FILENO, {}, line); }

void print_error(std::string_view message) noexcept {
  write_line(STDERR_FILENO, "vidora-host: ", message);
}

void print_note(std::string_view line) noexcept { write_line(STDERR_FILENO, {}, line); }

void print_text(std::string_view text) noexcept { write_all(STDOUT_FILENO, text); }

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}

}  // namespace vhost
