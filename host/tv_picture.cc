// tv_picture.cc - 75% colour bars, a dark strip, the title and the status line, in Xlib.
#include "tv_picture.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <iterator>

namespace vhost {
namespace {

struct Rgb {
  unsigned short r, g, b;  // 0..255
};

// 75% colour bars, left to right.
constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
constexpr Rgb kStrip = {32, 32, 32};
constexpr Rgb kText = {235, 235, 235};
// The constructor fills pixels_ in this order: the bars at 0 to 7, the strip at 8, the text at 9.
// A new bar moves the other two along by itself.
constexpr size_t kStripPixel = std::size(kBars);
constexpr size_t kTextPixel = kStripPixel + 1;

// Multiplying by 257 spreads 8 bits exactly over X's 16: 255 becomes 65535 and 191 becomes 49087.
// When the colormap cannot supply the colour, black stands in.
unsigned long PixelOf(Display* dpy, Rgb rgb) {
  XColor color{};
  color.red = static_cast<unsigned short>(rgb.r * 257);
  color.green = static_cast<unsigned short>(rgb.g * 257);
  color.blue = static_cast<unsigned short>(rgb.b * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &color))
    return BlackPixel(dpy, DefaultScreen(dpy));
  return color.pixel;
}

}  // namespace

TvPicture::TvPicture(Display* dpy) : dpy_(dpy) {
  for (const Rgb& rgb : kBars) pixels_.push_back(PixelOf(dpy_, rgb));
  pixels_.push_back(PixelOf(dpy_, kStrip));
  pixels_.push_back(PixelOf(dpy_, kText));
  if (XFontStruct* font = XLoadQueryFont(dpy_, "10x20")) {  // larger, where the server has it
    font_ = font->fid;
    lineHeight_ = font->ascent + font->descent + 4;
    // Frees only the client's description of the font; the font itself stays loaded on the server
    // under font_ until FreeFont.
    XFreeFontInfo(nullptr, font, 1);
  }
}

void TvPicture::FreeFont() {
  if (font_ != 0) XUnloadFont(dpy_, font_);
  // Zeroing the id makes a second call do nothing and a later Draw use the default font.
  font_ = 0;
}

void TvPicture::Draw(unsigned long window, unsigned width, unsigned height,
                    const std::string& status) const {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int bars_height = h * 3 / 4;
  GC gc = XCreateGC(dpy_, window, 0, nullptr);
  const int count = static_cast<int>(std::size(kBars));
  for (int i = 0; i < count; ++i) {
    // Multiplying before dividing lets neighbours share an edge and the last bar end exactly at w:
    // at width 100 the edges run 0, 12, 25, 37 and so on to 100.
    const int left = w * i / count;
    const int right = w * (i + 1) / count;
    XSetForeground(dpy_, gc, pixels_[static_cast<size_t>(i)]);
    XFillRectangle(dpy_, window, gc, left, 0, static_cast<unsigned>(right - left),
                   static_cast<unsigned>(std::max(bars_height, 1)));
  }
  XSetForeground(dpy_, gc, pixels_[kStripPixel]);
  XFillRectangle(dpy_, window, gc, 0, bars_height, width,
                 static_cast<unsigned>(std::max(h - bars_height, 1)));
  XSetForeground(dpy_, gc, pixels_[kTextPixel]);
  if (font_ != 0) XSetFont(dpy_, gc, font_);
  const std::string title = "VIDORA";
  const int line = bars_height + lineHeight_ + 4;
  XDrawString(dpy_, window, gc, 16, line, title.c_str(), static_cast<int>(title.size()));
  // The status's lines one under the other: the tuning, the station's name, its radiotext.
  int y = line;
  // "a\nb" draws at offsets 0 and 2, then stops at 4. An empty status still makes one pass, with
  // an empty string.
  for (size_t at = 0; at <= status.size();) {
    const size_t end = std::min(status.find('\n', at), status.size());
    y += lineHeight_;
    XDrawString(dpy_, window, gc, 16, y, status.c_str() + at, static_cast<int>(end - at));
    at = end + 1;
  }
  XFreeGC(dpy_, gc);
  XFlush(dpy_);
}

}  // namespace vhost
