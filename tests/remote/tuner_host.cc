// tuner_host.cc - a stand-in for the host that publishes its tuner's state.
#include "tuner_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "lumitune_pipe.h"
#include "pipe_place.h"
#include "testutil.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned char kPresence[lumitune::kRecordSize] = {};

// Three decimals whatever the value, so 101.7 becomes "101.700" and 0.52 becomes "0.520".
std::string Mhz3(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", mhz);
  return text;
}

}  // namespace

TunerHost::TunerHost(TunerHostOptions options) : options_(std::move(options)) {
  std::string socket;
  PipeSocketPath(lumitune::kPipeName, &socket);
  // The path must be set before the thread starts, since the first thing Run does with the record
  // is write it here.
  recordPath_ = socket + ".tuner." + std::to_string(::getpid());
  if (options_.startHundredths) {
    hundredths_ = *options_.startHundredths;
    hasFrequency_ = true;
  }
  muted_ = options_.startMuted;
  // Started last: the fields above are filled without the mutex, which is sound only while no
  // other thread exists.
  thread_ = std::thread([this] { Run(); });
}

TunerHost::~TunerHost() {
  stop_ = true;
  // Joined before the close because the thread uses pipe_ without a lock. Serve polls stop_ in
  // both its loops, so it leaves by itself.
  thread_.join();
  if (pipe_ != NULLHANDLE) DosClose(pipe_);
  std::error_code ec;
  std::filesystem::remove(recordPath_, ec);
}

std::string TunerHost::RecordPath() const { return recordPath_; }

// Also returns false, after the whole timeout, when the pipe could not be created, as Run then
// ends without setting serving_.
bool TunerHost::WaitServing(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!serving_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void TunerHost::Run() {
  if (lumitune::CreateServerEnd(lumitune::kPipeName, &pipe_) != NO_ERROR) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Published before serving_ is set, so a publishing host already has its record, counting 0
    // tunings, when WaitServing returns true.
    Publish();
  }
  serving_ = true;
  while (!stop_) Serve();
}

// One remote, from its coming to its going.
void TunerHost::Serve() {
  while (!stop_ && DosConnectNPipe(pipe_) != NO_ERROR) {
    // The spell can run out with no remote connected, so the wait for one has to look as well.
    PublishAtSpellsEnd();
    std::this_thread::sleep_for(1ms);
  }
  lumitune::RecordCutter cutter;
  bool announced = false;
  while (!stop_) {
    unsigned char buffer[lumitune::kReadSize];
    ULONG got = 0;
    APIRET rc = DosRead(pipe_, buffer, sizeof buffer, &got);
    // The remote is still there but has sent nothing yet. Any other error, or a read of 0 bytes,
    // ends its turn.
    if (rc == ERROR_NO_DATA) {
      PublishAtSpellsEnd();
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (rc != NO_ERROR || got == 0) break;
    if (!announced) {  // before the tuning is carried out, as the module's beat may come
      ULONG written = 0;
      DosWrite(pipe_, kPresence, sizeof kPresence, &written);
      announced = true;
    }
    cutter.Feed(std::span<const unsigned char>(buffer, got),
                [this](const structLumitunePacket& record) { Take(record); });
  }
  DosDisConnectNPipe(pipe_);
}

void TunerHost::Take(const structLumitunePacket& record) {
  // Slept before taking the mutex, so that TuneHere and the getters are not held up. Every record
  // is delayed, not just tunings, and readAt is stamped afterwards.
  std::this_thread::sleep_for(options_.publishDelay);
  std::lock_guard<std::mutex> hold(mutex_);
  records_.push_back({record.command, record.freqMHz, std::chrono::steady_clock::now()});
  if (record.command != lumitune::kTune && record.command != lumitune::kTuneMuted) return;
  // A refused tuning counts too, so a remote waiting for the count to rise also learns of a
  // refusal.
  ++tuned_;
  int step = lumitune::TunedHundredths(record.freqMHz);
  double mhz = step / 100.0;
  // The range is tested on the stepped value, both ends included. A refusal leaves frequency and
  // mute untouched.
  if (mhz < options_.minMHz || mhz > options_.maxMHz) {
    refused_ = mhz;
  } else {
    refused_.reset();
    hundredths_ = step;
    hasFrequency_ = true;
    muted_ = record.command == lumitune::kTuneMuted;
  }
  if (options_.spell.count() > 0)
    unpublished_ = true;
  else
    Publish();
}

void TunerHost::PublishAtSpellsEnd() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The spell runs from the last publish, not from the tuning: with 3000 ms, a tuning read 1 s
  // after a publish waits about 2 s more, and others read meanwhile share its record.
  if (unpublished_ && std::chrono::steady_clock::now() - lastPublish_ >= options_.spell) {
    unpublished_ = false;
    Publish();
  }
}

std::optional<std::chrono::steady_clock::time_point> TunerHost::PublishedAt(std::uint64_t tuned) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Counts never fall along the list, so the first match is the earliest. If two tunings were
  // published together, the entry holds 2 and answers for 1 as well.
  for (const auto& [count, at] : publishes_)
    if (count >= tuned) return at;
  return std::nullopt;
}

// Skips the range check and the spell, and clears an earlier refusal.
void TunerHost::TuneHere(int hundredths, bool muted) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++tuned_;
  refused_.reset();
  hundredths_ = hundredths;
  hasFrequency_ = true;
  muted_ = muted;
  Publish();
}

void TunerHost::SetOnAir(int hundredths, OnAir station) {
  std::lock_guard<std::mutex> hold(mutex_);
  options_.band[hundredths] = std::move(station);
  // Raises seq but not tuned, so no remote can take it for the answer to its tuning.
  Publish();
}

// The caller holds mutex_.
std::string TunerHost::Text() const {
  std::string text = "vidora-tuner 1\npid " + std::to_string(::getpid()) + "\nseq " +
                     std::to_string(seq_) + "\ntuned " + std::to_string(tuned_) + "\n";
  if (hasFrequency_)
    text += "frequency " + Mhz3(hundredths_ / 100.0) + "\nmuted " + (muted_ ? "1" : "0") + "\n";
  text += "device radio /dev/radio-test\n";
  // Only an exact key matches: with a station at 8800, a tuner at 8805 finds signal 0 and mono
  // unless 8805 has its own entry.
  auto station = options_.band.find(hundredths_);
  OnAir air = station == options_.band.end() || !hasFrequency_ ? OnAir{} : station->second;
  text += "signal " + std::to_string(air.signal) + "\nstereo " + (air.stereo ? "1" : "0") + "\n";
  if (refused_)
    text += "refused " + Mhz3(*refused_) + " " + Mhz3(options_.minMHz) + " " +
            Mhz3(options_.maxMHz) + "\n";
  if (!air.ps.empty()) text += "rds-ps " + air.ps + "\n";
  if (!air.pty.empty()) text += "rds-pty " + air.pty + "\n";
  if (!air.rt.empty()) text += "rds-rt " + air.rt + "\n";
  return text;
}

// Call with mutex_ held; it cannot lock it itself, as std::mutex is not recursive.
void TunerHost::Publish() {
  if (!options_.publish) return;
  ++seq_;
  std::string temporary = recordPath_ + ".new";
  testutil::WriteFile(temporary, Text());
  ::chmod(temporary.c_str(), 0600);
  // The rename replaces the record in one step, so a reader finds the old text or the new, never
  // half of one.
  std::filesystem::rename(temporary, recordPath_);
  lastPublish_ = std::chrono::steady_clock::now();
  publishes_.emplace_back(tuned_, lastPublish_);
}

std::vector<TakenRecord> TunerHost::Records() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return records_;
}

// Counts records of every command, not only tunings.
bool TunerHost::WaitRecords(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Records().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

int TunerHost::Hundredths() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return hundredths_;
}

bool TunerHost::Muted() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return muted_;
}

std::uint64_t TunerHost::Tuned() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return tuned_;
}

}  // namespace fmremote_test
