/*
 * Forwards each call to the wrapped bus and prints a line for it under one mutex, so calls from
 * several threads reach that bus one at a time, in the order of their lines.
 */
#include "tracing_bus.h"

#include "console.h"

namespace vhost {

bool TracingBus::Test(uint32_t address) {
  base::MutexLock lock(mutex_);
  bool present = inner_.Test(address);
  PrintLine(Format("i2c test 0x%02x: %s", address, present ? "ACK" : "NACK"));
  return present;
}

int32_t TracingBus::Read(uint32_t address) {
  base::MutexLock lock(mutex_);
  int32_t value = inner_.Read(address);
  if (value < 0)
    PrintLine(Format("i2c read 0x%02x: NACK", address));
  else
    PrintLine(Format("i2c read 0x%02x: 0x%02x", address, static_cast<unsigned>(value)));
  return value;
}

void TracingBus::Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) {
  base::MutexLock lock(mutex_);
  // Printed before forwarding, since a write returns no result to report.
  PrintLine(Format("i2c write 0x%02x: 0x%02x 0x%02x (%u)", address, first, second, fourth));
  inner_.Write(address, first, second, fourth);
}

}  // namespace vhost
