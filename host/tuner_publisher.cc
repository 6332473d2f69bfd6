#include "tuner_publisher.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "console.h"

namespace vhost {
namespace {

base::UniqueFd Made(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
  return base::UniqueFd(fd);
}

void Drain(int fd) {
  uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

TunerPublisher::TunerPublisher(std::unique_ptr<TunerRecord> record)
    : record_(std::move(record)),
      wake_(Made(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd")),
      timer_(Made(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd")) {}

void TunerPublisher::Wake() {
  dirty_ = true;
  if (busy_) return;
  busy_ = true;
  Signal();
}

void TunerPublisher::Signal() {
  uint64_t one = 1;
  // A full counter still reads as readable: a failed write loses no wake-up.
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

// Within a spell, a tuning that comes alone after a record that carried one tuning: a remote
// that waits for each record before its next tuning (a scan), which gets its record at once.
// Tunings that come faster than the records wait for the spell's end, as every other change.
bool TunerPublisher::RoundTrip() const {
  return busy_ && !early_ && tuned_ == publishedTuned_ + 1 && lastCarried_ <= 1;
}

void TunerPublisher::Tuned(TunerState state) {
  base::MutexLock lock(mutex_);
  if (state.khz == state_.khz && state.rds == RdsState{}) state.rds = state_.rds;
  state.sound = state_.sound;  // the tuner says nothing of the sound loop
  state_ = std::move(state);
  ++tuned_;
  if (RoundTrip()) {
    early_ = true;
    Signal();
  }
  Wake();
}

void TunerPublisher::Heard(int64_t khz, RdsState rds) {
  base::MutexLock lock(mutex_);
  if (state_.khz != khz || state_.rds == rds) return;
  state_.rds = std::move(rds);
  Wake();
}

void TunerPublisher::Sounded(SoundState sound) {
  base::MutexLock lock(mutex_);
  if (state_.sound == sound) return;
  state_.sound = std::move(sound);
  Wake();
}

void TunerPublisher::Attach(EventLoop& loop) {
  loop.Watch(wake_.get(), [this] { OnWake(); });
  loop.Watch(timer_.get(), [this] { OnTimer(); });
}

// The first change after a quiet spell, or a round trip's tuning: out at once, and a spell
// begins.
void TunerPublisher::OnWake() {
  Drain(wake_.get());
  {
    base::MutexLock lock(mutex_);
    if (!dirty_) return;  // the spell's end has published it already
  }
  Publish();
  itimerspec spell{};
  spell.it_value.tv_nsec = std::chrono::nanoseconds(kCoalesce).count();
  ::timerfd_settime(timer_.get(), 0, &spell, nullptr);
}

// The spell's end: what changed during it goes out and another spell begins; nothing changed,
// the publisher is quiet again.
void TunerPublisher::OnTimer() {
  Drain(timer_.get());
  {
    base::MutexLock lock(mutex_);
    if (!dirty_) {
      busy_ = false;
      return;
    }
  }
  OnWake();
}

void TunerPublisher::Publish() {
  TunerState state;
  uint64_t tuned;
  {
    base::MutexLock lock(mutex_);
    state = state_;
    tuned = tuned_;
    dirty_ = false;
    early_ = false;
    lastCarried_ = tuned_ - publishedTuned_;
    publishedTuned_ = tuned_;
  }
  ++seq_;
  if (record_ && !record_->Write(TunerRecordText(state, ::getpid(), seq_, tuned)) && !reported_) {
    reported_ = true;
    PrintError("cannot publish the tuner's state in " + record_->Path() + ": " +
               std::strerror(errno));
  }
  for (auto& observer : observers_) observer(state);
}

}  // namespace vhost
