// A recording I2C bus for driving fmbridge through its service table.
#pragma once

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tvplugin.h"

namespace fakebus {

struct Write {
  ULONG addr, first, second, fourth;
  std::thread::id thread;
  bool operator==(const Write& o) const {
    return addr == o.addr && first == o.first && second == o.second && fourth == o.fourth;
  }
};

struct Bus {
  std::mutex lock;
  std::set<ULONG> answering;  // addresses whose presence test succeeds
  std::vector<ULONG> probes;  // presence tests, in order
  std::vector<Write> writes;  // I2CW calls, in order
};

inline Bus& bus() {
  static Bus b;
  return b;
}

inline BOOL Test(ULONG addr) {
  std::lock_guard<std::mutex> hold(bus().lock);
  bus().probes.push_back(addr);
  return bus().answering.count(addr) ? 1 : 0;
}

inline void WriteBytes(ULONG addr, ULONG first, ULONG second, ULONG fourth) {
  std::lock_guard<std::mutex> hold(bus().lock);
  bus().writes.push_back({addr, first, second, fourth, std::this_thread::get_id()});
}

inline PLCALLS Table() {
  PLCALLS t{};
  t.Total = sizeof(PLCALLS);
  t.I2CW = WriteBytes;
  t.I2CT = Test;
  return t;
}

inline std::vector<Write> Writes() {
  std::lock_guard<std::mutex> hold(bus().lock);
  return bus().writes;
}

}  // namespace fakebus
