// module_peer.cc - a stand-in for the FM module's end of the link.
#include "module_peer.h"

#include "lumitune_pipe.h"
#include "wait_for.h"

namespace fmremote_test {
namespace {

// A thread started by the constructor joins or serves the pipe, then reads records and writes
// presence bytes cycle by cycle until the destructor stops it. Received bytes pass through the
// cutter into a mutex-guarded list that callers poll by copy. A failed write is what moves the
// peer on to its next link.
constexpr unsigned char kPresence[lumitune::kRecordSize] = {};

}  // namespace

ModulePeer::ModulePeer(PeerOptions options) : options_(options) {
  thread_ = std::thread([this] { Run(); });
}

ModulePeer::~ModulePeer() {
  // The thread uses the handle until it ends, so the join has to come before the close.
  stop_ = true;
  thread_.join();
  if (handle_ != NULLHANDLE) DosClose(handle_);
}

void ModulePeer::Run() {
  Attach();
  bool firstCycle = true;
  while (!stop_) {
    if (!firstCycle && !paused_) ReadAll();
    firstCycle = false;
    if (!options_.silent && !paused_) WritePresence();
    // Sleeping in 10 ms slices lets a stop request cut the wait short; the default 200 ms cycle is
    // 20 slices.
    for (auto slept = std::chrono::milliseconds(0); slept < options_.cycle && !stop_;
         slept += std::chrono::milliseconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ModulePeer::Attach() {
  if (lumitune::OpenClientEnd(lumitune::kPipeName, &handle_) == NO_ERROR) {
    attached_ = true;
    // Counting the join as a success lets even a failed first write trigger the takeover in Write.
    linkUp_ = true;
    std::this_thread::sleep_for(options_.announceDelay);
    if (!options_.silent) WritePresence();  // the module announces itself as it joins
    return;
  }
  Serve();
  attached_ = true;
}

void ModulePeer::Serve() {
  lumitune::CreateServerEnd(lumitune::kPipeName, &handle_);
  DosConnectNPipe(handle_);
  isServer_ = true;
}

void ModulePeer::ReadAll() {
  unsigned char buffer[lumitune::kReadSize];
  ULONG got = 0;
  while (DosRead(handle_, buffer, sizeof buffer, &got) == NO_ERROR && got > 0) {
    // Locked per chunk, after the read returns, so Packets() never waits on the pipe.
    std::lock_guard<std::mutex> hold(mutex_);
    cutter_.Feed(std::span<const unsigned char>(buffer, got), [&](const structLumitunePacket& r) {
      packets_.push_back({r.command, r.freqMHz, Clock::now()});
    });
  }
}

void ModulePeer::WritePresence() {
  if (!options_.splitPresence) {
    Write(kPresence, sizeof kPresence);
    return;
  }
  // After a failure Write may have switched links, and the last 5 bytes alone would start the new
  // one mid-record.
  if (!Write(kPresence, 4)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Write(kPresence + 4, sizeof kPresence - 4);
}

bool ModulePeer::Write(const unsigned char* bytes, ULONG size) {
  ULONG written = 0;
  if (DosWrite(handle_, bytes, size, &written) == NO_ERROR) {
    linkUp_ = true;
    return true;
  }
  if (!linkUp_) return false;  // only the first failure after a success recovers
  linkUp_ = false;
  if (isServer_) {
    DosDisConnectNPipe(handle_);  // drop the client that went, listen for the next one
    DosConnectNPipe(handle_);
  } else {
    DosClose(handle_);  // what the peer sent and we did not read yet goes with our end
    handle_ = NULLHANDLE;
    Serve();
  }
  // False even after a recovery: these bytes are not resent, and the next presence record tries
  // the new link.
  return false;
}

bool ModulePeer::WaitAttached(std::chrono::milliseconds timeout) const {
  return testutil::WaitFor([this] { return Attached(); }, timeout);
}

std::vector<ReadPacket> ModulePeer::Packets() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return packets_;
}

bool ModulePeer::WaitPackets(size_t count, std::chrono::milliseconds timeout) const {
  // The list is never cleared, so the count is of packets since construction, not since this call.
  return testutil::WaitFor([&] { return Packets().size() >= count; }, timeout);
}

}  // namespace fmremote_test
