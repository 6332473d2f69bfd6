// services.h - the PLCALLS table the host hands to its modules.
//
// A table entry is a plain C function and cannot carry an object, so the functions reach the
// bus and the chip through one process-wide binding, set while a ServiceTable lives. Calls
// made when no table is bound do nothing (a read gives -1, a test false).
#pragma once

#include "card_chip.h"
#include "i2c_bus.h"
#include "tvplugin.h"

namespace vhost {

class ServiceTable {
 public:
  ServiceTable(I2cBus& bus, CardChip& chip);  // at most one at a time
  ServiceTable(const ServiceTable&) = delete;
  ServiceTable& operator=(const ServiceTable&) = delete;
  ~ServiceTable();

  // Every member set, none null; Total holds the table's size in bytes.
  PLCALLS* Table() { return &table_; }

 private:
  PLCALLS table_;
};

}  // namespace vhost
