#include "services.h"

#include <atomic>
#include <cassert>

namespace vhost {
namespace {

std::atomic<I2cBus*> bound_bus{nullptr};
std::atomic<CardChip*> bound_chip{nullptr};

// The services are called from C modules: nothing may escape them.
int32_t service_i2cr(ULONG address) {
  try {
    I2cBus* bus = bound_bus.load();
    return bus ? bus->read(address) : -1;
  } catch (...) {
    return -1;
  }
}

void service_i2cw(ULONG address, ULONG first, ULONG second, ULONG fourth) {
  try {
    if (I2cBus* bus = bound_bus.load()) bus->write(address, first, second, fourth);
  } catch (...) {
  }
}

BOOL service_i2ct(ULONG address) {
  try {
    I2cBus* bus = bound_bus.load();
    return bus && bus->test(address) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void service_switch_mute(ULONG on) {
  try {
    if (CardChip* chip = bound_chip.load()) chip->switch_mute(on);
  } catch (...) {
  }
}

void service_set_register(ULONG reg, ULONG value) {
  try {
    if (CardChip* chip = bound_chip.load()) chip->set_register(reg, value);
  } catch (...) {
  }
}

BOOL service_get_register(ULONG reg) {
  try {
    CardChip* chip = bound_chip.load();
    return chip ? chip->get_register(reg) : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

ServiceTable::ServiceTable(I2cBus& bus, CardChip& chip)
    : table_{sizeof(PLCALLS),   service_i2cr,         service_i2cw,        service_i2ct,
             service_switch_mute, service_set_register, service_get_register} {
  [[maybe_unused]] I2cBus* previous = bound_bus.exchange(&bus);
  assert(previous == nullptr && "one service table at a time");
  bound_chip.store(&chip);
}

ServiceTable::~ServiceTable() {
  bound_bus.store(nullptr);
  bound_chip.store(nullptr);
}

}  // namespace vhost
