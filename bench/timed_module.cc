// timed_module.cc - the FM module loaded through its contract, on a timestamping bus.
#include "timed_module.h"

#include <atomic>
#include <deque>
#include <thread>

#include "thread_cpu.h"
#include "tvplugin.h"

namespace bench {
namespace {

// The bus behind the service table. It lives for the process, since the module may call it
// from its link thread until PLDONE has stopped that thread.
struct Bus {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DividerWrite> dividers;
};

Bus& TheBus() {
  static Bus bus;
  return bus;
}

std::atomic<void (*)(int)> dividerHook{nullptr};

BOOL PresenceTest(ULONG addr) { return addr == kTunerAddress; }

// A tuning is two writes: control (bit 7 of the first byte set), then the divider (clear).
void Write(ULONG /*addr*/, ULONG first, ULONG second, ULONG /*fourth*/) {
  Clock::time_point now = Clock::now();
  if ((first & 0x80) != 0) return;
  const int divider = static_cast<int>((first << 8) | second);
  Bus& bus = TheBus();
  {
    std::lock_guard<std::mutex> hold(bus.mutex);
    bus.dividers.push_back({divider, now});
    bus.changed.notify_all();
  }
  if (auto hook = dividerHook.load()) hook(divider);
}

int32_t ReadNothing(ULONG) { return 0; }
void Ignore1(ULONG) {}
void Ignore2(ULONG, ULONG) {}

}  // namespace

TimedModule::TimedModule(const std::string& path) {
  std::set<pid_t> before = ThreadIds();
  plugin_ = vhost::Plugin::Load(path, error_);
  if (!plugin_) return;
  PLCALLS calls{sizeof(PLCALLS), ReadNothing, Write, PresenceTest, Ignore1, Ignore2, PresenceTest};
  plugin_->Init(&calls, 0, 0);
  // The link thread may take a moment to show up in /proc.
  for (int tries = 0; tries < 100 && !linkThread_; ++tries) {
    for (pid_t tid : ThreadIds())
      if (!before.contains(tid)) linkThread_ = tid;
    if (!linkThread_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TimedModule::OnDivider(void (*hook)(int divider)) { dividerHook.store(hook); }

TimedModule::~TimedModule() {
  if (plugin_) plugin_->Done();
}

std::optional<Clock::time_point> TimedModule::AwaitDivider(int divider,
                                                            Clock::time_point deadline) {
  Bus& bus = TheBus();
  std::unique_lock<std::mutex> hold(bus.mutex);
  for (;;) {
    while (!bus.dividers.empty()) {
      DividerWrite write = bus.dividers.front();
      bus.dividers.pop_front();
      if (write.divider == divider) return write.at;
    }
    if (bus.changed.wait_until(hold, deadline) == std::cv_status::timeout && bus.dividers.empty())
      return std::nullopt;
  }
}

std::vector<DividerWrite> TimedModule::TakeDividers() {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> hold(bus.mutex);
  std::vector<DividerWrite> all(bus.dividers.begin(), bus.dividers.end());
  bus.dividers.clear();
  return all;
}

}  // namespace bench
