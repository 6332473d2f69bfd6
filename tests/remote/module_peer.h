// module_peer.h - a stand-in for the FM module's end of the link, for fmremote's tests.
//
// It attaches as the module does (join the pipe if it is served, else serve it), made with the
// same platform pipe calls, and runs the module's cycle on a thread: no read in the first
// cycle, a read in every later one, a presence record at the end of each. A client whose write
// fails drops its end, unread bytes included, and takes the pipe over as the server, once: if
// that create fails it stays without a pipe, as the module does.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "dospipe.h"
#include "lumitune.h"

namespace fmremote_test {

using Clock = std::chrono::steady_clock;

struct PeerOptions {
  std::chrono::milliseconds cycle{200};
  bool splitPresence = false;  // write each presence record in two pieces, 4 and 5 bytes
  bool silent = false;         // never write a presence record
  // Between joining and the presence record that announces it: the module's own logging takes
  // a moment there, and a slow one widens the window in which the two records of its first
  // cycle, which reads nothing, can pass for confirmations.
  std::chrono::milliseconds announceDelay{0};
};

struct ReadPacket {
  unsigned char command;
  double freqMHz;
  Clock::time_point readAt;
};

class ModulePeer {
 public:
  explicit ModulePeer(PeerOptions options = {});
  ~ModulePeer();  // stops the thread and lets go of the pipe

  bool IsServer() const { return isServer_; }
  bool Attached() const { return attached_; }
  bool WaitAttached(std::chrono::milliseconds timeout) const;
  // A paused peer reads nothing and says nothing, as a module that is busy or hung, until it
  // goes on.
  void Pause(bool paused) { paused_ = paused; }
  std::vector<ReadPacket> Packets() const;
  bool WaitPackets(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Run();
  void Attach();
  void ReadAll();
  void WritePresence();
  bool Write(const unsigned char* bytes, ULONG size);
  void Serve();

  PeerOptions options_;
  HPIPE handle_ = NULLHANDLE;
  std::atomic<bool> isServer_{false};
  std::atomic<bool> attached_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  bool linkUp_ = false;  // the last write went through, or the join just did
  lumitune::RecordCutter cutter_;
  mutable std::mutex mutex_;
  std::vector<ReadPacket> packets_;
  std::thread thread_;
};

}  // namespace fmremote_test
