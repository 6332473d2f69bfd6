// console.h - the host's own output: whole lines, one write each, never buffered.
//
// Scripts and tests read the host's stdout through a pipe and must see every line as it
// happens, even while a module's thread prints too; so each line goes out in a single write(2).
#pragma once

#include <string>
#include <string_view>

namespace vhost {

// Writes `line` and a line feed to standard output.
void PrintLine(std::string_view line) noexcept;
// Writes "vidora-host: ", `message` and a line feed to standard error.
void PrintError(std::string_view message) noexcept;
// Writes `line` and a line feed to standard error: what the host tells its user on the side.
void PrintNote(std::string_view line) noexcept;
// Writes `text` unchanged to standard output (usage texts and the like).
void PrintText(std::string_view text) noexcept;

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vhost
