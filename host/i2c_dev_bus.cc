#include "i2c_dev_bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console.h"

namespace vhost {
namespace {

// What the transactions below need: a byte read (probes where a quick write is unsafe or
// missing, and reads) and a write-byte-data (writes). The quick write has a fallback.
const char* MissingFunction(unsigned long functions) {
  if (!(functions & I2C_FUNC_SMBUS_READ_BYTE)) return "I2C_FUNC_SMBUS_READ_BYTE";
  if (!(functions & I2C_FUNC_SMBUS_WRITE_BYTE_DATA)) return "I2C_FUNC_SMBUS_WRITE_BYTE_DATA";
  return nullptr;
}

// 7-bit address 0 is the general call, which every device that honours it takes as its own. A
// module that found no tuner keeps address 0: its bytes must not go to the whole bus.
bool IsGeneralCall(uint32_t address) { return (address >> 1) == 0; }

}  // namespace

std::unique_ptr<I2cDevBus> I2cDevBus::Open(const std::string& path, std::string& error) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  unsigned long functions = 0;
  if (::ioctl(fd.get(), I2C_FUNCS, &functions) != 0) {
    error = path + " is not an I2C adapter (" + std::strerror(errno) + ")";
    return nullptr;
  }
  if (const char* missing = MissingFunction(functions)) {
    error = path + " lacks " + missing + ", which the host needs";
    return nullptr;
  }
  return std::unique_ptr<I2cDevBus>(new I2cDevBus(std::move(fd), functions));
}

// One SMBus transaction with the device at the modules' 8-bit `address`. The address is
// bound with I2C_SLAVE_FORCE, not I2C_SLAVE: the card's own tuner driver may hold the
// tuner's address, and I2C_SLAVE would then refuse it with EBUSY. Returns 0 or -1.
int I2cDevBus::Transfer(uint32_t address, char direction, uint8_t command, int size, void* data) {
  if (address > 0xFF || IsGeneralCall(address)) {
    errno = EINVAL;
    return -1;
  }
  base::MutexLock lock(mutex_);
  if (::ioctl(fd_.get(), I2C_SLAVE_FORCE, static_cast<unsigned long>(address >> 1)) != 0)
    return -1;
  i2c_smbus_ioctl_data request{};
  request.read_write = static_cast<uint8_t>(direction);
  request.command = command;
  request.size = static_cast<uint32_t>(size);
  request.data = static_cast<i2c_smbus_data*>(data);
  return ::ioctl(fd_.get(), I2C_SMBUS, &request) == 0 ? 0 : -1;
}

// As i2cdetect probes: a quick write, except where that can upset EEPROMs and the like
// (0x30-0x37, 0x50-0x5F in 7-bit form), which get a byte read.
bool I2cDevBus::Test(uint32_t address) {
  uint32_t seven = address >> 1;
  bool readRange = (seven >= 0x30 && seven <= 0x37) || (seven >= 0x50 && seven <= 0x5F);
  if (readRange || !(functions_ & I2C_FUNC_SMBUS_QUICK)) {
    i2c_smbus_data data{};
    return Transfer(address, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data) == 0;
  }
  return Transfer(address, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr) == 0;
}

int32_t I2cDevBus::Read(uint32_t address) {
  i2c_smbus_data data{};
  if (Transfer(address, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data) != 0) return -1;
  return data.byte;
}

// "Write byte data" puts exactly the two bytes on the wire: first (as the command), second.
void I2cDevBus::Write(uint32_t address, uint32_t first, uint32_t second, uint32_t) {
  i2c_smbus_data data{};
  data.byte = static_cast<uint8_t>(second);
  if (Transfer(address, I2C_SMBUS_WRITE, static_cast<uint8_t>(first), I2C_SMBUS_BYTE_DATA,
               &data) == 0)
    return;
  const std::string why = IsGeneralCall(address) ? "not sent to the general call address"
                                                 : std::string("failed: ") + std::strerror(errno);
  PrintLine(Format("i2c 0x%02x: NACK (write 0x%02x 0x%02x %s)", address, first & 0xFF,
                   second & 0xFF, why.c_str()));
}

}  // namespace vhost
