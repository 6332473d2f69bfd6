// The built fmbridge.so as a host holds it: loaded with dlopen, driven through its three entry
// points, with a card whose bus records every tuning the module makes.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tvplugin.h"

#include "sanitizer.h"

namespace soak {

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

  void Reserve(size_t tunings) {
    std::lock_guard<std::mutex> hold(lock_);
    tunings_.assign(tunings, Tuning{});  // touched now, not while measuring
    count_ = 0;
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

// The module, loaded for the object's life.
class LoadedModule {
 public:
  LoadedModule() {
    handle_ = dlopen(FMBRIDGE_SO, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    init_ = reinterpret_cast<PFN_PLINIT>(dlsym(handle_, "PLINIT"));
    press_ = reinterpret_cast<PFN_PLPRESS>(dlsym(handle_, "PLPRESS"));
    done_ = reinterpret_cast<PFN_PLDONE>(dlsym(handle_, "PLDONE"));
    if (!init_ || !press_ || !done_) error_ = "an entry point is missing";
  }
  ~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Loaded() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  APIRET Init(PLCALLS* calls) { return init_(calls, 0, 0); }
  APIRET Press(unsigned char key) { return press_(key, 0); }
  APIRET Done() { return done_(); }

 private:
  void* handle_ = nullptr;
  PFN_PLINIT init_ = nullptr;
  PFN_PLPRESS press_ = nullptr;
  PFN_PLDONE done_ = nullptr;
  std::string error_;
};

// The process's threads, as the kernel lists them.
inline size_t ThreadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// Resident memory in KiB.
inline long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace soak
