// tuner_publisher.h - the tuner's state, gathered from whoever changes it and published.
//
// Tunings come from the modules' threads, RDS from the main loop. Publishing happens on the main
// loop's thread, coalesced: the first change after a quiet spell goes out at once, later ones at
// most once per kCoalesce, and the last state is always written; a tuning that comes alone after
// a record that carried one (a remote waiting for each record before its next tuning, as a scan
// does) goes out at once too, while tunings that come faster than records (a flood) are
// coalesced. A tuning wakes the loop once
// however many follow it within the spell, so a flood of tunings costs the tuning thread one
// lock and, now and then, one eventfd write. Idle, the publisher arms no timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "event_loop.h"
#include "mutex.h"
#include "tuner_record.h"
#include "tuner_state.h"
#include "unique_fd.h"

namespace vhost {

class TunerPublisher {
 public:
  static constexpr std::chrono::milliseconds kCoalesce{20};
  using Observer = std::function<void(const TunerState&)>;

  // `record` may be null: the state is then only shown to the observers. Throws
  // std::system_error when it cannot make its descriptors.
  explicit TunerPublisher(std::unique_ptr<TunerRecord> record);

  // Any thread: a tuning was carried out or refused, and the tuner now has `state`. RDS heard
  // before stays while the frequency stays.
  void Tuned(TunerState state);
  // The main loop's thread: what the station at `khz` says; dropped once the tuner has moved.
  void Heard(int64_t khz, RdsState rds);
  // Any thread: the sound loop's volume or state changed; tunings keep it.
  void Sounded(SoundState sound);

  // Publishes from `loop`; `observer` (the window, the RDS reader) sees each published state.
  void Attach(EventLoop& loop);
  void Observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  void Wake() REQUIRES(mutex_);
  void Signal();
  bool RoundTrip() const REQUIRES(mutex_);
  void OnWake();
  void OnTimer();
  void Publish();

  const std::unique_ptr<TunerRecord> record_;
  base::UniqueFd wake_;   // eventfd: a change while quiet
  base::UniqueFd timer_;  // timerfd: the end of the spell
  std::vector<Observer> observers_;
  uint64_t seq_ = 0;
  bool reported_ = false;  // a failed write said once

  base::Mutex mutex_;
  TunerState state_ GUARDED_BY(mutex_);
  uint64_t tuned_ GUARDED_BY(mutex_) = 0;
  bool dirty_ GUARDED_BY(mutex_) = false;  // changed since the last publish
  bool busy_ GUARDED_BY(mutex_) = false;   // woken or in a spell: no more wake-ups needed
  bool early_ GUARDED_BY(mutex_) = false;  // woken within the spell for a round trip's tuning
  uint64_t publishedTuned_ GUARDED_BY(mutex_) = 0;  // tuned_ at the last publish
  uint64_t lastCarried_ GUARDED_BY(mutex_) = 0;     // the tunings that publish carried
};

}  // namespace vhost
