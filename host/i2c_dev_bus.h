// i2c_dev_bus.h - a real adapter through the Linux i2c-dev interface (/dev/i2c-N).
#pragma once

#include <memory>
#include <string>

#include "i2c_bus.h"
#include "unique_fd.h"
#include "mutex.h"

namespace vhost {

class I2cDevBus final : public I2cBus {
 public:
  // Opens `path` and checks that it is an I2C adapter; on failure returns null and says why
  // in `error`, naming the path.
  static std::unique_ptr<I2cDevBus> Open(const std::string& path, std::string& error);

  bool Test(uint32_t address) override;
  int32_t Read(uint32_t address) override;
  void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;

 private:
  I2cDevBus(base::UniqueFd fd, unsigned long functions) : fd_(std::move(fd)), functions_(functions) {}
  int Transfer(uint32_t address, char direction, uint8_t command, int size, void* data);

  base::Mutex mutex_;  // the device's selected address is shared by all callers
  base::UniqueFd fd_ GUARDED_BY(mutex_);
  unsigned long functions_;
};

}  // namespace vhost
