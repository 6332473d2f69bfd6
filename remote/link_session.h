// link_session.h - fmremote's end of \PIPE\BROOKTREE.
//
// The module attaches in whichever role is free, and so do we: join the pipe as a client when
// the module serves it, otherwise create it and wait for the module to join. Before we create
// it we keep looking for a while: a module whose previous remote has just left takes the pipe
// over as the server within its next cycle, and if we created it first its own create would
// fail, and it never tries again. Nothing here
// blocks: each call makes one attempt or reads what has already arrived, so callers keep their
// own deadlines (the commands) or their own event loop (the interactive radio).
//
// The module reads the pipe once a second and writes a presence record at the end of every
// cycle. The second presence record after a packet therefore comes from a cycle that began after
// the packet was in the pipe: the module has read it. A module that joins our pipe is the one
// exception: it writes a presence record as it joins and another at the end of its first cycle,
// which reads nothing, so as the server we also wait for its third record. Until then we must
// hold the pipe, since a module that finds its peer gone drops its end, and any unread packet
// with it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "dospipe.h"
#include "lumitune.h"

namespace fmremote {

using Clock = std::chrono::steady_clock;

enum class Role { Detached, Client, Server };

enum class SendResult {
  Sent,
  Full,    // the pipe holds all it can; nothing was written, try again later
  Broken,  // the link broke; the session is detached
};

enum class AttachState {
  Linked,   // joined as a client, or serving with the module joined
  Looking,  // no pipe yet; giving a module the time to take it over before we serve it
  Waiting,  // serving the pipe; the module has not joined yet
  Busy,     // the pipe exists but is held by someone else; try again later
  Failed,   // the pipe cannot be had at all (its directory is refused, say); see LastRc
};

class LinkSession {
 public:
  // A module takes the pipe over within its one-second cycle, so looking a little longer
  // than that before serving is enough.
  static constexpr auto kTakeoverGrace = std::chrono::milliseconds(1500);

  explicit LinkSession(std::string pipeName = lumitune::kPipeName, Clock::duration takeoverGrace = kTakeoverGrace);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // One attempt to get linked; cheap to repeat until it says Linked.
  AttachState TryAttach();
  // Reads whatever has arrived. A broken link detaches the session.
  void Receive();
  // Sends one record, whole or not at all.
  SendResult Send(unsigned char command, double freqMHz);
  // The module has read the last packet sent (see the rule above).
  bool SendConfirmed() const;
  // Lets go of the pipe: a client closes its handle, a server closes the pipe.
  void Detach();

  Role role() const { return role_; }
  bool Linked() const { return linked_; }
  APIRET LastRc() const { return lastRc_; }
  int PresenceSeen() const { return presenceSeen_; }  // since the link came up
  Clock::time_point LastPresence() const { return lastPresence_; }

  static constexpr int kPresenceAfterSend = 2;
  static constexpr int kPresenceBeforeFirstRead = 2;  // of a module that joined us

 private:
  AttachState Join();
  AttachState Serve();
  AttachState AwaitClient();
  void LinkUp();
  void Count(const structLumitunePacket& record);

  std::string pipeName_;
  Clock::duration takeoverGrace_;
  Clock::time_point lookingSince_{};  // when the pipe was first found missing
  bool looking_ = false;
  HPIPE handle_ = NULLHANDLE;
  Role role_ = Role::Detached;
  bool linked_ = false;
  APIRET lastRc_ = NO_ERROR;
  lumitune::RecordCutter cutter_;
  int presenceSeen_ = 0;
  int presenceSinceSend_ = 0;
  Clock::time_point lastPresence_{};
};

// Blocking helpers over the session, each bounded by a deadline.
// Tries until linked, failed for good, or the deadline.
AttachState AttachBy(LinkSession& session, Clock::time_point deadline);
// Receives until done(session) holds; false at the deadline or when the link broke.
template <typename Done>
bool ReceiveUntil(LinkSession& session, Clock::time_point deadline, Done done);
void SleepUntilNextPoll(Clock::time_point deadline);
// Sends, waiting while the pipe is full; false at the deadline or when the link broke.
bool SendBy(LinkSession& session, unsigned char command, double freqMHz,
            Clock::time_point deadline);

template <typename Done>
bool ReceiveUntil(LinkSession& session, Clock::time_point deadline, Done done) {
  while (session.Linked()) {
    session.Receive();
    if (done(session)) return true;
    if (Clock::now() >= deadline) return false;
    SleepUntilNextPoll(deadline);
  }
  return false;
}

}  // namespace fmremote
