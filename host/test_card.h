// test_card.h - what the TV window shows: colour bars over a dark strip that holds a title and a
// status line.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace vhost {

class TestCard {
 public:
  // Allocates the card's colours and loads its font on `dpy`.
  explicit TestCard(_XDisplay* dpy);
  TestCard(const TestCard&) = delete;
  TestCard& operator=(const TestCard&) = delete;

  // Draws the whole card into `window`, `width` x `height`, and sends it.
  void Draw(unsigned long window, unsigned width, unsigned height, const std::string& status) const;
  // Gives the font back to the server (while the connection lives).
  void FreeFont();

 private:
  _XDisplay* dpy_;
  std::vector<unsigned long> pixels_;  // the bars', the strip's and the text's colours
  unsigned long font_ = 0;             // 0: the server's default font
  int line_height_ = 16;
};

}  // namespace vhost
