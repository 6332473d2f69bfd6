// fakebus.h - the card's I2C bus, recording: served to a module through its service table as a
// host serves it, it keeps every presence test and every write in order, and reads the writes
// as the tuner takes them (a control write, then a divider write: one tuning).
//
// The contract's table has no room for a context pointer, so there is one bus per process; a
// test starts it afresh with Reset(), or with ResetPresized() where it measures the process: the
// room for that many tunings is set aside and touched at once, so that recording never grows
// the process (the soak, the flood), and a write past it is dropped and Overflowed() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "mutex.h"
#include "tvplugin.h"

namespace fakebus {

// Where the card's tuner answers.
inline constexpr ULONG kTunerAddress = 0xC2;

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

// One tuning as the tuner sees it: the control write, then the divider write.
struct Tuning {
  uint8_t control = 0;
  uint8_t band = 0;
  int32_t divider = 0;
};

class Bus {
 public:
  // Nobody answers, nothing recorded, no hook; with `tunings` > 0, room for that many set aside.
  void Reset(size_t tunings) {
    base::MutexLock hold(lock_);
    answering_.clear();
    onWrite_ = nullptr;
    presized_ = tunings > 0;
    overflowed_ = false;
    probes_.clear();
    writes_.clear();
    if (!presized_) {
      probes_.shrink_to_fit();
      writes_.shrink_to_fit();
      return;
    }
    // Filled, then emptied: the capacity stays, its pages touched now rather than while measuring.
    probes_.assign(kProbeRoom, 0);
    probes_.clear();
    writes_.assign(2 * tunings, Write{});
    writes_.clear();
  }

  void Answer(std::set<ULONG> addresses) {
    base::MutexLock hold(lock_);
    answering_ = std::move(addresses);
  }

  void OnWrite(std::function<void()> hook) {
    base::MutexLock hold(lock_);
    onWrite_ = std::move(hook);
  }

  BOOL Test(ULONG addr) {
    base::MutexLock hold(lock_);
    Keep(&probes_, addr);
    return answering_.count(addr) ? 1 : 0;
  }

  void Record(const Write& write) {
    std::function<void()> hook;
    {
      base::MutexLock hold(lock_);
      hook = onWrite_;
    }
    if (hook) hook();
    base::MutexLock hold(lock_);
    Keep(&writes_, write);
  }

  std::vector<ULONG> Probes() {
    base::MutexLock hold(lock_);
    return probes_;
  }
  // Writes [from, WriteCount()).
  std::vector<Write> WritesSince(size_t from) {
    base::MutexLock hold(lock_);
    if (from >= writes_.size()) return {};
    return std::vector<Write>(writes_.begin() + static_cast<std::ptrdiff_t>(from), writes_.end());
  }
  size_t WriteCount() {
    base::MutexLock hold(lock_);
    return writes_.size();
  }
  bool Overflowed() {
    base::MutexLock hold(lock_);
    return overflowed_;
  }

  // Tunings [from, Count()), read from the writes in order.
  std::vector<Tuning> TuningsSince(size_t from) {
    base::MutexLock hold(lock_);
    std::vector<Tuning> out;
    Pair([&](size_t index, const Tuning& t) {
      if (index >= from) out.push_back(t);
    });
    return out;
  }
  size_t Count() {
    base::MutexLock hold(lock_);
    return Pair([](size_t, const Tuning&) {}).tunings;
  }
  // Writes that break the pairing, or go to another address than the tuner's, or are not a
  // two-byte write.
  size_t Faults() {
    base::MutexLock hold(lock_);
    return Pair([](size_t, const Tuning&) {}).faults;
  }

 private:
  static constexpr size_t kProbeRoom = 1024;  // eight a PLINIT

  template <typename T>
  void Keep(std::vector<T>* records, const T& record) REQUIRES(lock_) {
    if (presized_ && records->size() == records->capacity()) {
      overflowed_ = true;
      return;
    }
    records->push_back(record);
  }

  struct Paired {
    size_t tunings = 0;
    size_t faults = 0;
  };
  // Walks the writes as the tuner takes them: the control byte always has bit 7 set, the
  // divider's never. Each whole tuning goes to `take` with its index.
  template <typename Take>
  Paired Pair(Take take) REQUIRES(lock_) {
    Paired p;
    bool halfDone = false;
    Tuning pending;
    for (const Write& w : writes_) {
      if (w.addr != kTunerAddress || w.fourth != 1 || w.first > 0xFF || w.second > 0xFF) ++p.faults;
      if ((w.first & 0x80) != 0) {
        if (halfDone) ++p.faults;
        pending = Tuning{static_cast<uint8_t>(w.first), static_cast<uint8_t>(w.second), 0};
        halfDone = true;
        continue;
      }
      if (!halfDone) {
        ++p.faults;
        continue;
      }
      halfDone = false;
      pending.divider = static_cast<int32_t>((w.first << 8) | w.second);
      take(p.tunings++, pending);
    }
    return p;
  }

  base::Mutex lock_;
  std::set<ULONG> answering_ GUARDED_BY(lock_);  // addresses whose presence test succeeds
  std::function<void()> onWrite_ GUARDED_BY(lock_);  // runs on the writer's thread, first
  bool presized_ GUARDED_BY(lock_) = false;
  bool overflowed_ GUARDED_BY(lock_) = false;
  std::vector<ULONG> probes_ GUARDED_BY(lock_);  // presence tests, in order
  std::vector<Write> writes_ GUARDED_BY(lock_);  // I2CW calls, in order
};

inline Bus& TheBus() {
  static Bus b;
  return b;
}

// The bus as at the start of the process: nobody answers, nothing recorded, no hook.
inline void Reset() { TheBus().Reset(0); }
// The same, with room for `tunings` tunings set aside, and the card's tuner answering.
inline void ResetPresized(size_t tunings) {
  TheBus().Reset(tunings);
  TheBus().Answer({kTunerAddress});
}

// Sets the hook that runs on the writer's thread before each write is recorded.
inline void OnWrite(std::function<void()> hook) { TheBus().OnWrite(std::move(hook)); }

inline BOOL Test(ULONG addr) { return TheBus().Test(addr); }

// A write service with a frame of some 50 KB, walked from the top down as a real one would
// grow into it: a thread with too small a stack dies on its guard page here.
inline void __attribute__((noinline)) WriteBytes(ULONG addr, ULONG first, ULONG second,
                                                 ULONG fourth) {
  volatile unsigned char scratch[50 * 1024];
  for (size_t i = sizeof scratch; i > 0; i -= 256) scratch[i - 1] = static_cast<unsigned char>(i);
  TheBus().Record({addr, first, second, fourth, std::this_thread::get_id()});
}

inline PLCALLS Table() {
  PLCALLS t{};
  t.Total = sizeof(PLCALLS);
  t.I2CW = WriteBytes;
  t.I2CT = Test;
  return t;
}

inline std::vector<Write> Writes() { return TheBus().WritesSince(0); }
inline std::vector<Write> WritesSince(size_t from) { return TheBus().WritesSince(from); }
inline size_t WriteCount() { return TheBus().WriteCount(); }
inline std::vector<Tuning> TuningsSince(size_t from) { return TheBus().TuningsSince(from); }
inline size_t Tunings() { return TheBus().Count(); }
inline size_t Faults() { return TheBus().Faults(); }
inline bool Overflowed() { return TheBus().Overflowed(); }

}  // namespace fakebus
