// tuner_host.h - a stand-in for vidora-host with fmbridge that publishes its tuner's state.
//
// It serves \PIPE\BROOKTREE with the platform's pipe calls, takes each remote in turn, reads
// every record as it comes (within a few ms), answers the first one of each connection with a
// presence record at once, as the module does, and tunes a simulated band: each tuning record
// (commands 2 and 4) counts in `tuned`, takes the tuner's step, and is written to the record
// beside the socket as the host writes it, replaced by a rename. A tuning outside `range` is
// refused, the tuner staying where it was. Runs on a thread of its own in this process, whose
// pid is the one the remotes see at the other end of the pipe.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dospipe.h"
#include "lumitune.h"

namespace fmremote_test {

struct OnAir {
  int signal = 0;
  bool stereo = false;
  std::string ps, pty, rt;
};

struct TunerHostOptions {
  bool publish = true;                     // false: a viewer that publishes nothing
  std::map<int, OnAir> band{};             // by hundredths; elsewhere signal 0, mono
  double minMHz = 60.0, maxMHz = 900.0;    // the device's range; outside it refused
  std::optional<int> startHundredths{};    // what the tuner has before any tuning
  bool startMuted = false;
  // How long after the module has read a tuning (and answered) its record is published.
  std::chrono::milliseconds publishDelay{0};
  // Above 0: tunings are counted as they come but published only once this has passed since
  // the last publish, as a host coalesces a crowd's tunings; meanwhile it serves the next remote.
  std::chrono::milliseconds spell{0};
};

struct TakenRecord {
  unsigned char command;
  double freqMHz;
  std::chrono::steady_clock::time_point readAt;
};

class TunerHost {
 public:
  explicit TunerHost(TunerHostOptions options = {});
  ~TunerHost();  // stops, closes the pipe and removes the record, as the host does

  bool WaitServing(std::chrono::milliseconds timeout) const;
  std::vector<TakenRecord> Records() const;
  bool WaitRecords(size_t count, std::chrono::milliseconds timeout) const;
  // The tuner now, as the record says it.
  int Hundredths() const;
  bool Muted() const;
  std::uint64_t Tuned() const;
  // A tuning from elsewhere (the F key, another remote), published as any.
  void TuneHere(int hundredths, bool muted);
  // The band changes (a station starts sending its name, say); published at once.
  void SetOnAir(int hundredths, OnAir station);
  std::string RecordPath() const;
  // When the record first counted `tuned` tunings; empty when it has not yet.
  std::optional<std::chrono::steady_clock::time_point> PublishedAt(std::uint64_t tuned) const;

 private:
  void Run();
  void Serve();
  void Take(const structLumitunePacket& record);
  void Publish();
  void PublishAtSpellsEnd();
  std::string Text() const;

  TunerHostOptions options_;
  std::string recordPath_;
  HPIPE pipe_ = NULLHANDLE;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<TakenRecord> records_;
  int hundredths_ = 0;
  bool hasFrequency_ = false;
  bool muted_ = false;
  std::uint64_t tuned_ = 0;
  std::uint64_t seq_ = 0;
  std::optional<double> refused_;
  bool unpublished_ = false;  // a tuning is waiting for the spell's end
  std::chrono::steady_clock::time_point lastPublish_{};
  std::vector<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> publishes_;
  std::thread thread_;
};

}  // namespace fmremote_test
