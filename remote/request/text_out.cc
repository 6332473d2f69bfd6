// text_out.cc - lines to a descriptor.
#include "text_out.h"

#include "write_all.h"

namespace fmremote {

TextOut& TextOut::operator<<(std::string_view text) {
  pending_.append(text);
  if (text.find('\n') != std::string_view::npos) Flush();
  return *this;
}

void TextOut::Flush() {
  if (pending_.empty()) return;
  // Nobody to tell when the output itself cannot be written.
  (void)base::WriteAll(fd_, pending_);
  pending_.clear();
}

}  // namespace fmremote
