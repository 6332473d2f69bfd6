// keys.h - turning the bytes a terminal sends into the radio's keys.
//
// Cursor and paging keys arrive as escape sequences (ESC [ A, ESC O A, ESC [ 5 ~, with or
// without modifier parameters), possibly split across reads. A lone ESC is only known to be the
// Escape key once the input has gone quiet, which is what Flush is for.
#pragma once

#include <string>
#include <vector>

namespace fmremote {

enum class Key { Up, Down, Left, Right, PageUp, PageDown, Enter, Backspace, Escape, Char };

struct KeyEvent {
  Key key;
  char ch = 0;  // Key::Char only: a printable ASCII character
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  void Feed(unsigned char byte, std::vector<KeyEvent>& out);
  // The input went quiet: an unfinished sequence was an Escape key press after all.
  void Flush(std::vector<KeyEvent>& out);
  bool Pending() const { return state_ != State::Ground; }

 private:
  enum class State { Ground, Escape, Csi, Ss3 };
  void FeedGround(unsigned char byte, std::vector<KeyEvent>& out);
  void FinishCsi(unsigned char final, std::vector<KeyEvent>& out);

  State state_ = State::Ground;
  std::string params_;  // CSI parameter and intermediate bytes
};

// Convenience for tests and callers holding a whole buffer: decodes and flushes.
std::vector<KeyEvent> DecodeKeys(const std::string& bytes);

}  // namespace fmremote
