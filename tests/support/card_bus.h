// card_bus.h - the card's bus as the built module sees it through its service table: the tuner
// answers at 0xC2, and each tuning (a control write, then a divider write) is kept whole.
//
// The contract's table has no room for a context pointer, so there is one bus per process; a
// fixture starts it afresh with Reserve().
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tvplugin.h"

namespace testutil {

inline constexpr ULONG kTunerAddress = 0xC2;

// One tuning as the tuner sees it: the control write, then the divider write.
struct Tuning {
  uint8_t control = 0;
  uint8_t band = 0;
  int32_t divider = 0;
};

// The card's bus. The tuner answers at 0xC2; each pair of writes is kept as one Tuning in
// storage set aside at the start, so that recording does not grow the process while it is
// being measured. Writes that break the pairing or the address are counted as faults.
class CardBus {
 public:
  static CardBus& Get() {
    static CardBus bus;
    return bus;
  }

  // Starts the bus afresh, with room for `tunings`: nothing recorded, no fault, no pair begun.
  void Reserve(size_t tunings) {
    std::lock_guard<std::mutex> hold(lock_);
    tunings_.assign(tunings, Tuning{});  // touched now, not while measuring
    count_ = 0;
    pending_ = Tuning{};
    halfDone_ = false;
    faults_ = 0;
    overflowed_ = false;
  }

  PLCALLS Table() const {
    PLCALLS table{};
    table.Total = sizeof(PLCALLS);
    table.I2CW = &CardBus::Write;
    table.I2CT = &CardBus::Test;
    return table;
  }

  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }
  // Tunings [from, Count()).
  std::vector<Tuning> Since(size_t from) {
    std::lock_guard<std::mutex> hold(lock_);
    if (from >= count_) return {};
    return std::vector<Tuning>(tunings_.begin() + static_cast<long>(from),
                               tunings_.begin() + static_cast<long>(count_));
  }
  size_t Faults() {
    std::lock_guard<std::mutex> hold(lock_);
    return faults_;
  }
  bool Overflowed() {
    std::lock_guard<std::mutex> hold(lock_);
    return overflowed_;
  }

 private:
  static BOOL Test(ULONG addr) { return addr == kTunerAddress ? 1 : 0; }

  static void Write(ULONG addr, ULONG first, ULONG second, ULONG fourth) {
    CardBus& bus = Get();
    std::lock_guard<std::mutex> hold(bus.lock_);
    if (addr != kTunerAddress || fourth != 1 || first > 0xFF || second > 0xFF) ++bus.faults_;
    if ((first & 0x80) != 0) {  // the control byte always has bit 7 set, the divider's never
      if (bus.halfDone_) ++bus.faults_;
      bus.pending_ = Tuning{static_cast<uint8_t>(first), static_cast<uint8_t>(second), 0};
      bus.halfDone_ = true;
      return;
    }
    if (!bus.halfDone_) {
      ++bus.faults_;
      return;
    }
    bus.halfDone_ = false;
    bus.pending_.divider = static_cast<int32_t>((first << 8) | second);
    if (bus.count_ == bus.tunings_.size()) {
      bus.overflowed_ = true;
      return;
    }
    bus.tunings_[bus.count_++] = bus.pending_;
  }

  std::mutex lock_;
  std::vector<Tuning> tunings_;
  size_t count_ = 0;
  Tuning pending_;
  bool halfDone_ = false;
  size_t faults_ = 0;
  bool overflowed_ = false;
};

}  // namespace testutil
