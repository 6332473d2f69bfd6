// console.h - the host's own output: whole lines, one write each, never buffered.
//
// Scripts and tests read the host's stdout through a pipe and must see every line as it
// happens, even while a module's thread prints too; so each line goes out in a single write(2).
#ifndef VIDORA_HOST_CONSOLE_H
#define VIDORA_HOST_CONSOLE_H

#include <string>
#include <string_view>

namespace vhost {

// Writes `line` and a line feed to standard output.
void print_line(std::string_view line) noexcept;
// Writes "vidora-host: ", `message` and a line feed to standard error.
void print_error(std::string_view message) noexcept;
// Writes `line` and a line feed to standard error: what the host tells its user on the side.
void print_note(std::string_view line) noexcept;
// Writes `text` unchanged to standard output (usage texts and the like).
void print_text(std::string_view text) noexcept;

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vhost

#endif
