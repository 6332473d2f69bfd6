// sound_loop.h - the card's sound to the listener: what an ALSA capture device gives, copied to
// an ALSA output, on a thread of its own.
//
// The loop follows the tuner: a muted tuning fades the sound out within a period (5 ms), an
// unmuted one fades it in again. The volume is a gain in the loop. The delay from capture to
// output stays under 50 ms and where it started: periods are 10 ms, the loop reads each as it
// comes, keeps one or two queued on the output, and drops what stays beyond that (a late
// wake-up, the two devices' clocks drifting apart) instead of carrying it (sound_latency.h). Overruns and underruns are recovered and
// counted (a line a minute at most); a device that goes away is said once, and the loop tries it
// again every half second until it is back.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_tally.h"
#include "mutex.h"
#include "sound_controls.h"
#include "sound_gain.h"
#include "sound_latency.h"
#include "sound_pcm.h"

namespace vhost {

class SoundLoop final : public SoundControls {
 public:
  // Opens and sets up both devices; null with the one line that says why on failure.
  static std::unique_ptr<SoundLoop> Open(const SoundRoute& route, std::string& error);
  SoundLoop(const SoundLoop&) = delete;
  SoundLoop& operator=(const SoundLoop&) = delete;
  ~SoundLoop() override;  // stops the thread, if started, and closes the devices

  // Runs the loop on its own thread until destroyed; `onState`, when given, is called on that
  // thread whenever State() changes (the devices lost, or back).
  void Start(std::function<void()> onState = nullptr);

  // SoundControls, any thread.
  void SetMuted(bool muted) override { muted_.store(muted); }
  void SetVolume(double volume) override;
  double Volume() const override { return volume_.load(); }
  std::string State() const override;
  const SoundShape& Shape() const { return shape_; }

  // One period from capture to output, on the caller's thread: what the thread does over and
  // over (tests call it directly, never beside Start()). False once the devices are lost and
  // not back yet.
  bool Pump();
  uint64_t Recovered() const { return xruns_.Total(); }
  uint64_t Dropped() const { return dropped_; }  // periods left out to keep the delay down

 private:
  explicit SoundLoop(SoundRoute route) : route_(std::move(route)) {}
  bool OpenDevices(std::string& error);
  void CloseDevices();
  void Run();
  bool Read(snd_pcm_sframes_t& frames);
  void Write(snd_pcm_sframes_t frames);
  void Prefill();
  bool Recover(snd_pcm_t* pcm, int error);
  void Lose(int error);
  bool TryAgain();
  void FollowTarget();
  void ApplyGain(snd_pcm_sframes_t frames);
  void Tell();

  const SoundRoute route_;
  PcmHandle capture_;
  bool captureWaits_ = false;  // a plug-in's: waited for with a bound, not read blocking
  PcmHandle playback_;
  SoundShape shape_;
  std::vector<int32_t> buffer_;  // one period, in whichever sample format the devices took
  std::unique_ptr<GainRamp> gain_;
  std::unique_ptr<LatencyGuard> backlog_;  // the capture's, before a read
  std::unique_ptr<LatencyGuard> queue_;    // the output's, before a write
  FaultTally xruns_{"overruns or underruns"};
  uint64_t dropped_ = 0;
  uint64_t read_ = 0;     // periods read
  uint64_t written_ = 0;  // periods written
  std::string lostWhy_;  // set while the devices are gone
  FaultTally::Clock::time_point nextTry_{};

  std::atomic<bool> muted_{false};
  std::atomic<double> volume_{1.0};
  std::atomic<bool> stop_{false};
  mutable base::Mutex stateMutex_;
  std::string state_ GUARDED_BY(stateMutex_);
  std::function<void()> onState_;  // set before the thread starts, called on it
  std::thread thread_;
};

}  // namespace vhost
