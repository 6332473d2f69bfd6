// link_session.h - fmremote's end of \PIPE\BROOKTREE.
//
// The module attaches in whichever role is free, and so do we: join the pipe as a client when
// the module serves it, otherwise create it and wait for the module to join. Before we create
// it we keep looking for a while: a module whose previous remote has just left takes the pipe
// over as the server as soon as it sees the remote go (within its cycle of a second at most),
// and if we created it first its own create would fail, and it never tries again. We join it
// the moment it listens; the grace only bounds how long we look when no module comes. Nothing
// here blocks but Await: each call makes one attempt or reads what has already arrived, so
// callers keep their own deadlines (the commands) or their own event loop (the interactive radio).
//
// The module reads the pipe as soon as bytes arrive, except in its first cycle, and writes a
// presence record at the end of every cycle. We know that it has read a packet when the kernel
// says that all we wrote has been read: the room in our end's outgoing buffer is the whole buffer
// again; and a presence record since the packet says that a module, not a silent peer, read it.
// A module that joins our pipe reads nothing in its first cycle; until it has read we must
// hold the pipe, since a module that finds its peer gone drops its end, and any unread packet with
// it.
//
// Await sleeps on the pipe's own semaphore: the module's records, the module joining our pipe,
// the module going. While there is no pipe to join, or it is busy between two of the module's
// clients, it waits for the pipe to be served (DosWaitNPipe).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dospipe.h"
#include "dossem.h"
#include "lumitune.h"
#include "npipe_watch.h"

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
  // A module takes the pipe over at the latest when its cycle of a second ends, so looking a
  // little longer than that before serving is enough. It rarely takes the wait to the end: a
  // module that takes over ends it.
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
  // The module has read every packet sent (see the rule above).
  bool SendConfirmed() const;
  // The peer has read every packet sent, answered or not yet.
  bool SendRead() const { return linked_ && sent_ && AllRead(); }
  // Sleeps until something happens on the pipe that is worth another attempt, another
  // Receive or another Send, or the deadline.
  void Await(Clock::time_point deadline);
  // Lets go of the pipe: a client closes its handle, a server closes the pipe.
  void Detach();
  // Leaves the link to a child process that goes on with it: this process forgets its end
  // without closing it (closing a server's end removes the pipe's files, which the child still
  // serves); the descriptor goes when the process ends.
  void Forget();

  Role role() const { return role_; }
  bool Linked() const { return linked_; }
  APIRET LastRc() const { return lastRc_; }
  int PresenceSeen() const { return presenceSeen_; }  // since the link came up
  Clock::time_point LastPresence() const { return lastPresence_; }
  // The process at the other end of the link as it came up (the host, whose tuner publishes its
  // state under this pid); 0 when unknown.
  pid_t PeerPid() const { return peerPid_; }

 private:
  AttachState Join();
  AttachState Serve();
  AttachState AwaitClient();
  void LinkUp();
  void Count(const structLumitunePacket& record);
  void Tie();
  bool AllRead() const;

  std::string pipeName_;
  Clock::duration takeoverGrace_;
  Clock::time_point lookingSince_{};  // when the pipe was first found missing
  bool looking_ = false;
  int detachedWaits_ = 0;  // waits for a server since the last link came up
  HPIPE handle_ = NULLHANDLE;
  Role role_ = Role::Detached;
  bool linked_ = false;
  APIRET lastRc_ = NO_ERROR;
  lumitune::RecordCutter cutter_;
  int presenceSeen_ = 0;
  int presenceSinceSend_ = 0;
  bool sent_ = false;  // a packet has gone out on this link
  Clock::time_point lastPresence_{};
  pid_t peerPid_ = 0;
  HEV wake_ = NULLHANDLE;  // tied to handle_
  std::optional<os2::NPipeWatch> servedWatch_;  // made at the first wait for a server
};

// Blocking helpers over the session, each bounded by a deadline.
// Tries until linked, failed for good, or the deadline.
AttachState AttachBy(LinkSession& session, Clock::time_point deadline);
// Receives until done(session) holds; false at the deadline or when the link broke.
template <typename Done>
bool ReceiveUntil(LinkSession& session, Clock::time_point deadline, Done done);
// Sends, waiting while the pipe is full; false at the deadline or when the link broke.
bool SendBy(LinkSession& session, unsigned char command, double freqMHz,
            Clock::time_point deadline);

template <typename Done>
bool ReceiveUntil(LinkSession& session, Clock::time_point deadline, Done done) {
  while (session.Linked()) {
    session.Receive();
    if (done(session)) return true;
    if (Clock::now() >= deadline) return false;
    session.Await(deadline);
  }
  return false;
}

}  // namespace fmremote
