/*
 * Bytes arrive in chunks of any size and collect in line_ until a line feed, so a press split
 * between two Feed calls still comes out whole. EndLine then judges the line: a press goes to the
 * callback, a bad line is noted for TakeBadLine, and other text is passed over silently.
 */
#include "lircd_lines.h"

#include <cctype>
#include <vector>

namespace fmremote {

namespace {

// Text as lircd writes it: no control characters (a tab aside), no NUL.
bool IsText(std::string_view line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// "CODE REPEAT BUTTON REMOTE": four fields, the first two hexadecimal.
bool IsPress(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  // A fifth field is enough to refuse the line, so the rest is not split.
  while (at < line.size() && fields.size() < 5) {
    size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  if (fields.size() != 4) return false;
  for (size_t f = 0; f < 2; ++f)
    for (unsigned char c : fields[f])
      if (!std::isxdigit(c)) return false;
  return true;
}

}  // namespace

void LircdLines::Feed(std::string_view bytes, const std::function<void(const std::string&)>& press) {
  for (char c : bytes) {
    if (c == '\n') {
      EndLine(press);
    } else if (tooLong_) {
      ++dropped_;
    } else if (line_.size() == kMaxLine) {
      tooLong_ = true;
      // The byte in hand counts too: a 1030-byte line gives 1025 here, then 5 more above. Exactly
      // 1024 bytes still pass.
      dropped_ = line_.size() + 1;
      line_.clear();
    } else {
      line_ += c;
    }
  }
}

void LircdLines::EndLine(const std::function<void(const std::string&)>& press) {
  if (tooLong_) {
    Bad("a line of " + std::to_string(dropped_) + " bytes, longer than any of lircd's");
  } else if (!IsText(line_)) {
    Bad("a line of " + std::to_string(line_.size()) + " bytes that are no text");
  } else if (IsPress(line_)) {
    press(line_ + "\n");
  }
  line_.clear();
  tooLong_ = false;
  dropped_ = 0;
}

void LircdLines::Bad(std::string what) {
  // The first bad line is kept until taken; later ones go unreported.
  if (bad_.empty()) bad_ = std::move(what);
}

std::string LircdLines::TakeBadLine() {
  std::string bad = std::move(bad_);
  // A moved-from string need not be empty, and Bad relies on emptiness.
  bad_.clear();
  return bad;
}

}  // namespace fmremote
