#include "key_source.h"

namespace vhost {

void attach(EventLoop& loop, KeySource& source, KeySink sink) {
  loop.watch(source.fd(), [&loop, &source, sink = std::move(sink)] {
    if (!source.pump(sink)) {
      loop.unwatch(source.fd());
      loop.stop();
    }
  });
}

}  // namespace vhost
