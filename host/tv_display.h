// tv_display.h - the TV window's connection to the X display named by $DISPLAY. X errors on it
// are reported and never end the host, and the server going away is noticed rather than fatal:
// the connection takes its place in the X error chain (x_error_chain.h), beside any module's.
#pragma once

#include <memory>
#include <string>

struct _XDisplay;

namespace vhost {

class TvDisplay {
 public:
  // Opens $DISPLAY; nullptr with a reason in `error`.
  static std::unique_ptr<TvDisplay> Open(std::string& error);
  ~TvDisplay();  // closes the connection, lost or not
  TvDisplay(const TvDisplay&) = delete;
  TvDisplay& operator=(const TvDisplay&) = delete;

  _XDisplay* Get() const { return dpy_; }
  // The display's name as it was opened, such as ":1".
  const std::string& Name() const { return name_; }
  int Fd() const;
  // Whether the server has gone away: the connection is dead for good, and nothing more may be
  // asked of it.
  bool Lost() const;

 private:
  TvDisplay(_XDisplay* dpy, std::string name) : dpy_(dpy), name_(std::move(name)) {}

  _XDisplay* dpy_;
  std::string name_;
};

}  // namespace vhost
