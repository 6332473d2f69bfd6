/*
 * Passes a source's keys to the sink; loop and source are captured by reference and must outlive
 * the watch.
 */
#include "key_source.h"

namespace vhost {

void Attach(EventLoop& loop, KeySource& source, KeySink sink) {
  loop.Watch(source.Fd(), [&loop, &source, sink = std::move(sink)] {
    if (!source.Pump(sink)) {
      loop.Unwatch(source.Fd());
      loop.Stop();
    }
  });
}

}  // namespace vhost
