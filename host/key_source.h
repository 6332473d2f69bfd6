// key_source.h - something that produces keys for the modules: standard input, a window.
#pragma once

#include <functional>

#include "event_loop.h"

namespace vhost {

// Receives each key: the character and the second key byte (PLPRESS's key and skey).
using KeySink = std::function<void(unsigned char key, unsigned char skey)>;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The descriptor that becomes readable when keys may be waiting.
  virtual int Fd() const = 0;
  // Hands every key that is ready to `sink`; false once the source has ended.
  virtual bool Pump(const KeySink& sink) = 0;
};

// Watches `source` in `loop`; the end of the source stops the loop.
void Attach(EventLoop& loop, KeySource& source, KeySink sink);

}  // namespace vhost
