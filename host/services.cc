/*
 * Forwards the modules' C calls to the bus and chip bound by the living ServiceTable. Each
 * function loads the pointer once, so the null test and the call use the same value, and turns an
 * exception into the result it gives when nothing is bound.
 */
#include "services.h"

#include <atomic>
#include <cassert>

namespace vhost {
namespace {

// Atomic because modules may call from their own threads while the binding changes.
std::atomic<I2cBus*> boundBus{nullptr};
std::atomic<CardChip*> boundChip{nullptr};

// The services are called from C modules: nothing may escape them.
int32_t ServiceI2cr(ULONG address) {
  try {
    I2cBus* bus = boundBus.load();
    return bus ? bus->Read(address) : -1;
  } catch (...) {
    return -1;
  }
}

void ServiceI2cw(ULONG address, ULONG first, ULONG second, ULONG fourth) {
  try {
    if (I2cBus* bus = boundBus.load()) bus->Write(address, first, second, fourth);
  } catch (...) {
  }
}

BOOL ServiceI2ct(ULONG address) {
  try {
    I2cBus* bus = boundBus.load();
    return bus && bus->Test(address) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void ServiceSwitchMute(ULONG on) {
  try {
    if (CardChip* chip = boundChip.load()) chip->SwitchMute(on);
  } catch (...) {
  }
}

void ServiceSetRegister(ULONG reg, ULONG value) {
  try {
    if (CardChip* chip = boundChip.load()) chip->SetRegister(reg, value);
  } catch (...) {
  }
}

BOOL ServiceGetRegister(ULONG reg) {
  try {
    CardChip* chip = boundChip.load();
    return chip ? chip->GetRegister(reg) : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// The initialisers follow the member order of PLCALLS, starting with the size.
ServiceTable::ServiceTable(I2cBus& bus, CardChip& chip)
    : table_{sizeof(PLCALLS),   ServiceI2cr,         ServiceI2cw,        ServiceI2ct,
             ServiceSwitchMute, ServiceSetRegister, ServiceGetRegister} {
  [[maybe_unused]] I2cBus* previous = boundBus.exchange(&bus);
  assert(previous == nullptr && "one service table at a time");
  boundChip.store(&chip);
}

// Unbinding does not wait for a call already under way, so the modules must be finished before the
// table, bus and chip go.
ServiceTable::~ServiceTable() {
  boundBus.store(nullptr);
  boundChip.store(nullptr);
}

}  // namespace vhost
