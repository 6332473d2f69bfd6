// lircd_lines.h - lircd's words to its clients, cut into lines: each press ("CODE REPEAT
// BUTTON REMOTE") passed on, lircd's own replies ("BEGIN" ... "END") left out, and what is no
// text at all, or longer than any line of lircd's, dropped up to its end, so that the next good
// line is read as ever.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fmremote {

class LircdLines {
 public:
  static constexpr size_t kMaxLine = 1024;

  // Takes the bytes read; `press` gets each whole press line, its line feed included.
  void Feed(std::string_view bytes, const std::function<void(const std::string&)>& press);
  // What the first line dropped since the last call was, in words ("a line of 5 bytes that are
  // no text"), or empty when none was.
  std::string TakeBadLine();

 private:
  void EndLine(const std::function<void(const std::string&)>& press);
  void Bad(std::string what);

  std::string line_;
  bool tooLong_ = false;  // dropping the rest of a line past kMaxLine
  size_t dropped_ = 0;    // bytes of that line
  std::string bad_;
};

}  // namespace fmremote
