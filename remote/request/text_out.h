// text_out.h - fmremote's own output: text written to a descriptor, a line at a time.
//
// Any std::ostream, even a std::cout never written to, builds the C++ library's locale as the
// program starts, which costs a one-shot command more than the rest of its start; the commands
// write through this instead. Each line goes out as soon as it is whole, the rest at Flush or at
// the end.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace fmremote {

class TextOut {
 public:
  explicit TextOut(int fd) : fd_(fd) {}
  ~TextOut() { Flush(); }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  TextOut& operator<<(std::string_view text);
  TextOut& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
  TextOut& operator<<(Number number) {
    return *this << std::string_view(std::to_string(number));
  }
  void Flush();

 private:
  int fd_;
  std::string pending_;
};

}  // namespace fmremote
