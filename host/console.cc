#include "console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "write_all.h"

namespace vhost {
namespace {

void write_line(int fd, std::string_view prefix, std::string_view line) noexcept {
  try {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    os2::WriteAll(fd, whole);  // a closed reader costs only the line (SIGPIPE is ignored)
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

void print_text(std::string_view text) noexcept { os2::WriteAll(STDOUT_FILENO, text); }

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
