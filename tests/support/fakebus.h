// A recording I2C bus, served to fmbridge through its service table as a host would serve it.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "tvplugin.h"

namespace fakebus {

struct Write {
  ULONG addr, first, second, fourth;
  std::thread::id thread{};  // who wrote: not compared
  bool operator==(const Write& o) const {
    return addr == o.addr && first == o.first && second == o.second && fourth == o.fourth;
  }
  friend std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << std::hex << "{0x" << w.addr << ", 0x" << w.first << ", 0x" << w.second << ", "
              << w.fourth << "}" << std::dec;
  }
};

struct Bus {
  std::mutex lock;
  std::set<ULONG> answering;      // addresses whose presence test succeeds
  std::vector<ULONG> probes;      // presence tests, in order
  std::vector<Write> writes;      // I2CW calls, in order
  std::function<void()> onWrite;  // runs on the caller's thread, before the write is recorded
};

inline Bus& TheBus() {
  static Bus b;
  return b;
}

// The bus as at the start of the process: nobody answers, nothing recorded, no hook.
inline void Reset() {
  std::lock_guard<std::mutex> hold(TheBus().lock);
  TheBus().answering.clear();
  TheBus().probes.clear();
  TheBus().writes.clear();
  TheBus().onWrite = nullptr;
}

// Sets the hook that runs before each write is recorded; under the bus's lock, since the module's
// link thread may be writing at the time.
inline void OnWrite(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(TheBus().lock);
  TheBus().onWrite = std::move(hook);
}

inline BOOL Test(ULONG addr) {
  std::lock_guard<std::mutex> hold(TheBus().lock);
  TheBus().probes.push_back(addr);
  return TheBus().answering.count(addr) ? 1 : 0;
}

// A write service with a frame of some 50 KB, walked from the top down as a real one would
// grow into it: a thread with too small a stack dies on its guard page here.
inline void __attribute__((noinline)) WriteBytes(ULONG addr, ULONG first, ULONG second,
                                                 ULONG fourth) {
  volatile unsigned char scratch[50 * 1024];
  for (size_t i = sizeof scratch; i > 0; i -= 256) scratch[i - 1] = static_cast<unsigned char>(i);
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(TheBus().lock);
    hook = TheBus().onWrite;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> hold(TheBus().lock);
  TheBus().writes.push_back({addr, first, second, fourth, std::this_thread::get_id()});
}

inline PLCALLS Table() {
  PLCALLS t{};
  t.Total = sizeof(PLCALLS);
  t.I2CW = WriteBytes;
  t.I2CT = Test;
  return t;
}

inline std::vector<Write> Writes() {
  std::lock_guard<std::mutex> hold(TheBus().lock);
  return TheBus().writes;
}

}  // namespace fakebus
