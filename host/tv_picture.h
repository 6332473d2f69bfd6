// tv_picture.h - what the TV window shows, the picture a broadcaster's test card has: colour
// bars over a dark strip that holds a title and a status line.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace vhost {

class TvPicture {
 public:
  // Allocates the picture's colours and loads its font on `dpy`.
  explicit TvPicture(_XDisplay* dpy);
  TvPicture(const TvPicture&) = delete;
  TvPicture& operator=(const TvPicture&) = delete;

  // Draws the whole picture into `window`, `width` x `height`, and sends it.
  void Draw(unsigned long window, unsigned width, unsigned height, const std::string& status) const;
  // Gives the font back to the server (while the connection lives).
  void FreeFont();

 private:
  _XDisplay* dpy_;
  std::vector<unsigned long> pixels_;  // the bars', the strip's and the text's colours
  unsigned long font_ = 0;             // 0: the server's default font
  int lineHeight_ = 16;
};

}  // namespace vhost
