// tracing_bus.h - --verbose: prints every transaction on the bus it wraps.
#pragma once


#include "i2c_bus.h"
#include "mutex.h"

namespace vhost {

class TracingBus final : public I2cBus {
 public:
  explicit TracingBus(I2cBus& inner) : inner_(inner) {}

  bool Test(uint32_t address) override;
  int32_t Read(uint32_t address) override;
  void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;

 private:
  I2cBus& inner_ GUARDED_BY(mutex_);  // the wrapped bus, used only together with its trace
  base::Mutex mutex_;  // keeps a transaction's trace next to what the transaction prints
};

}  // namespace vhost
