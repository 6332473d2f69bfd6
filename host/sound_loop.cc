#include "sound_loop.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console.h"

namespace vhost {
namespace {

using std::chrono::milliseconds;

constexpr int kWaitMs = 100;                // a wait for capture, and between two looks at lost devices
constexpr milliseconds kRetryEvery{500};    // a lost device tried again
constexpr unsigned kFadeMsTimesRate = 200;  // rate / 200: a fade of 5 ms
// Periods the output's queue keeps before a write (one: a period of silence first, then the
// capture's, starting at two), and those beyond which a period is dropped: when that lasts, or
// at once.
constexpr snd_pcm_sframes_t kQueueBound = 2, kQueueAtOnce = 3;
constexpr uint64_t kLookEvery = 10;            // periods between two looks at the output's queue

bool Transient(int error) { return error == -EPIPE || error == -ESTRPIPE || error == -EINTR; }

}  // namespace

std::unique_ptr<SoundLoop> SoundLoop::Open(const SoundRoute& route, std::string& error) {
  std::unique_ptr<SoundLoop> loop(new SoundLoop(route));
  if (!loop->OpenDevices(error)) return nullptr;
  loop->gain_ = std::make_unique<GainRamp>(std::max(1u, loop->shape_.rate / kFadeMsTimesRate));
  auto period = static_cast<snd_pcm_sframes_t>(loop->shape_.period);
  // Beyond the period to read, less than a period waits on capture; more than two is cut at the
  // first look.
  loop->backlog_ = std::make_unique<LatencyGuard>(period - 1, 2 * period);
  loop->queue_ = std::make_unique<LatencyGuard>(kQueueBound * period, kQueueAtOnce * period);
  return loop;
}

SoundLoop::~SoundLoop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void SoundLoop::Start(std::function<void()> onState) {
  onState_ = std::move(onState);
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vidora-sound");  // what top and the bench name it by
    Run();
  });
}

void SoundLoop::SetVolume(double volume) { volume_.store(std::clamp(volume, 0.0, 1.0)); }

std::string SoundLoop::State() const {
  base::MutexLock lock(stateMutex_);
  return state_;
}

bool SoundLoop::OpenDevices(std::string& error) {
  PcmOpened capture = OpenBlockingPcm(route_.capture, SND_PCM_STREAM_CAPTURE);
  if (!capture.pcm) return error = capture.error, false;
  SoundShape shape;
  if (!SetCaptureShape(capture.pcm.get(), route_.capture, shape, error)) return false;
  PcmOpened playback = OpenPcm(route_.playback, SND_PCM_STREAM_PLAYBACK);
  if (!playback.pcm) return error = playback.error, false;
  SoundShape out = shape;
  if (!SetPlaybackShape(playback.pcm.get(), route_.playback, out, error)) return false;
  shape_ = shape;
  capture_ = std::move(capture.pcm);
  captureWaits_ = snd_pcm_type(capture_.get()) != SND_PCM_TYPE_HW;
  playback_ = std::move(playback.pcm);
  buffer_.assign((snd_pcm_frames_to_bytes(capture_.get(), shape_.period) + 3) / 4, 0);
  Prefill();
  snd_pcm_start(capture_.get());
  base::MutexLock lock(stateMutex_);
  state_ = "on " + route_.capture + " -> " + route_.playback;
  return true;
}

void SoundLoop::CloseDevices() {
  capture_.reset();
  playback_.reset();
}

void SoundLoop::Run() {
  while (!stop_.load()) {
    if (!Pump()) std::this_thread::sleep_for(milliseconds(kWaitMs));
  }
}

bool SoundLoop::Pump() {
  if (!capture_ && !TryAgain()) return false;
  snd_pcm_sframes_t frames = 0;
  if (Read(frames) && frames > 0) {
    FollowTarget();
    ApplyGain(frames);
    Write(frames);
  }
  Tell();
  return capture_ != nullptr;
}

// A period from capture. A card's own device blocks in the read itself: one system call a
// period where a wait and then a read are two, and the loop's cost is mostly the calls. A period
// comes every 10 ms, so a stop waits no longer than that; the kernel ends a read that nothing
// comes to (a stuck device) with an error, which loses the devices as any other would. Any other
// device is waited for here, for a stop's sake no longer than kWaitMs at a time.
bool SoundLoop::Read(snd_pcm_sframes_t& frames) {
  snd_pcm_t* pcm = capture_.get();
  if (captureWaits_) {
    int waited = snd_pcm_wait(pcm, kWaitMs);
    if (waited < 0) return Recover(pcm, waited);
    if (waited == 0) return true;
  }
  // A period or more waiting beyond the one to read: the loop is behind, by a late wake-up.
  // What is behind by whole periods is dropped rather than carried as delay. Looked at every
  // tenth period, as the output's queue is.
  if (++read_ % kLookEvery == 0) {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) return Recover(pcm, static_cast<int>(avail));
    auto period = static_cast<snd_pcm_sframes_t>(shape_.period);
    snd_pcm_sframes_t behind = captureWaits_ ? avail - period : avail;  // waited: one is due
    if (backlog_->Cut(behind))
      snd_pcm_forward(pcm, static_cast<snd_pcm_uframes_t>(behind / period * period));
  }
  frames = snd_pcm_readi(pcm, buffer_.data(), shape_.period);
  if (frames >= 0) return true;
  bool goesOn = Recover(pcm, static_cast<int>(frames));
  frames = 0;
  return goesOn;
}

void SoundLoop::Write(snd_pcm_sframes_t frames) {
  snd_pcm_t* pcm = playback_.get();
  snd_pcm_sframes_t queued = 0;
  // The devices' clocks drift apart, by a period in a minute at worst: a queue grown past its
  // bound loses a period. Looked at every tenth period, which costs a call less the others.
  if (++written_ % kLookEvery == 0 && snd_pcm_delay(pcm, &queued) == 0 && queue_->Cut(queued)) {
    ++dropped_;
    return;
  }
  snd_pcm_sframes_t written = snd_pcm_writei(pcm, buffer_.data(), frames);
  if (written == -EPIPE || written == -ESTRPIPE) {
    if (!Recover(pcm, static_cast<int>(written))) return;
    written = snd_pcm_writei(pcm, buffer_.data(), frames);
  }
  if (written < 0 && written != -EAGAIN) Recover(pcm, static_cast<int>(written));
}

// A period of silence first: the output starts with room for one late capture.
void SoundLoop::Prefill() {
  std::vector<int32_t> silence(buffer_.size(), 0);
  snd_pcm_format_set_silence(shape_.format, silence.data(),
                             static_cast<unsigned>(shape_.period * shape_.channels));
  snd_pcm_writei(playback_.get(), silence.data(), shape_.period);
}

// An overrun, an underrun or a suspend is put right and counted; anything else loses the
// devices. True when the stream goes on.
bool SoundLoop::Recover(snd_pcm_t* pcm, int error) {
  if (error == -EAGAIN) return true;
  if (Transient(error) && snd_pcm_recover(pcm, error, 1) >= 0) {
    xruns_.Note();
    if (pcm == playback_.get()) {
      Prefill();
    } else {
      snd_pcm_start(pcm);
    }
    return true;
  }
  Lose(error);
  return false;
}

void SoundLoop::Lose(int error) {
  lostWhy_ = snd_strerror(error);
  PrintNote(Format("vidora-host: sound: lost %s -> %s (%s); the radio goes on without sound",
                   route_.capture.c_str(), route_.playback.c_str(), lostWhy_.c_str()));
  CloseDevices();
  nextTry_ = FaultTally::Clock::now() + kRetryEvery;
  {
    base::MutexLock lock(stateMutex_);
    state_ = "waiting for " + route_.capture + " -> " + route_.playback;
  }
  if (onState_) onState_();
}

// Every half second while lost: the devices again, as at start.
bool SoundLoop::TryAgain() {
  if (FaultTally::Clock::now() < nextTry_) return false;
  nextTry_ = FaultTally::Clock::now() + kRetryEvery;
  std::string error;
  if (!OpenDevices(error)) {
    CloseDevices();
    return false;
  }
  PrintNote(Format("vidora-host: sound: %s -> %s back", route_.capture.c_str(),
                   route_.playback.c_str()));
  lostWhy_.clear();
  if (onState_) onState_();
  return true;
}

void SoundLoop::FollowTarget() {
  float target = muted_.load() ? 0.0f : static_cast<float>(volume_.load());
  if (target != gain_->Target()) gain_->SetTarget(target);
}

void SoundLoop::ApplyGain(snd_pcm_sframes_t frames) {
  auto n = static_cast<size_t>(frames);
  switch (shape_.format) {
    case SND_PCM_FORMAT_S16:
      gain_->Apply(reinterpret_cast<int16_t*>(buffer_.data()), n, shape_.channels);
      break;
    case SND_PCM_FORMAT_S32:
      gain_->Apply(buffer_.data(), n, shape_.channels);
      break;
    default:
      gain_->Apply(reinterpret_cast<float*>(buffer_.data()), n, shape_.channels);
      break;
  }
}

void SoundLoop::Tell() {
  std::string line = xruns_.Due(FaultTally::Clock::now());
  if (!line.empty()) PrintNote("vidora-host: " + line);
}

}  // namespace vhost
