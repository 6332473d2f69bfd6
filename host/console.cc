#include "console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "write_all.h"

namespace vhost {
namespace {

void WriteLine(int fd, std::string_view prefix, std::string_view line) noexcept {
  try {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    base::WriteAll(fd, whole);  // a closed reader costs only the line (SIGPIPE is ignored)
  } catch (...) {
    // Out of memory: the line is lost, the host goes on.
  }
}

}  // namespace

void PrintLine(std::string_view line) noexcept { WriteLine(STDOUT_FILENO, {}, line); }

void PrintError(std::string_view message) noexcept {
  WriteLine(STDERR_FILENO, "vidora-host: ", message);
}

void PrintNote(std::string_view line) noexcept { WriteLine(STDERR_FILENO, {}, line); }

void PrintText(std::string_view text) noexcept { base::WriteAll(STDOUT_FILENO, text); }

std::string Format(const char* fmt, ...) {
  // One pass into a buffer on the stack, a second only for a longer text: a tuning's line is
  // made once per record under a flood.
  char small[256];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string text;
  if (size > 0 && static_cast<size_t>(size) < sizeof small) {
    text.assign(small, static_cast<size_t>(size));
  } else if (size > 0) {
    text.assign(static_cast<size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

}  // namespace vhost
