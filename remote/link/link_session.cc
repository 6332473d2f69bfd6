// link_session.cc - fmremote's end of \PIPE\BROOKTREE.
#include "link_session.h"

#include <algorithm>
#include <thread>

#include "deadline.h"
#include "lumitune_pipe.h"
#include "pipe_place.h"

namespace fmremote {
namespace {

// Without a semaphore (none could be made), how often the blocking helpers look again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// A server may begin to listen just before DosWaitNPipe watches for it, or bind its socket just
// before and listen just after our look (between two remotes, the module makes its socket anew,
// and listens within a millisecond or two as a rule): look again a millisecond later for the
// first few times, then twice as late each time, up to this, until linked.
constexpr auto kServedBound = std::chrono::milliseconds(100);
constexpr auto kQuickWait = std::chrono::milliseconds(1);
constexpr int kQuickWaits = 20;

Clock::duration ServedWait(int waits) {
  if (waits < kQuickWaits) return kQuickWait;
  int doublings = std::min(waits - kQuickWaits + 1, 7);
  return std::min<Clock::duration>(kQuickWait * (1 << doublings), kServedBound);
}

}  // namespace

LinkSession::LinkSession(std::string pipeName, Clock::duration takeoverGrace)
    : pipeName_(std::move(pipeName)), takeoverGrace_(takeoverGrace) {
  if (DosCreateEventSem(nullptr, &wake_, 0, 0) != NO_ERROR) wake_ = NULLHANDLE;
}

LinkSession::~LinkSession() {
  Detach();
  if (wake_ != NULLHANDLE) DosCloseEventSem(wake_);
}

void LinkSession::Tie() {
  if (wake_ != NULLHANDLE) DosSetNPipeSem(handle_, wake_, 0);
}

void LinkSession::Await(Clock::time_point deadline) {
  if (role_ == Role::Detached) {
    // Missing or busy: what we wait for is a server listening at the pipe.
    Clock::time_point until = std::min(deadline, Clock::now() + ServedWait(detachedWaits_++));
    if (looking_) until = std::min(until, lookingSince_ + takeoverGrace_);
    // One watch for all the waits of this session: a server that listens between two of them
    // is seen at the next, and no wait pays for ending a watch of its own.
    if (!servedWatch_) servedWatch_.emplace(pipeName_.c_str());
    APIRET rc = servedWatch_->Wait(static_cast<ULONG>(base::MsUntil(until)));
    if (rc == NO_ERROR || rc == ERROR_SEM_TIMEOUT) return;
    servedWatch_.reset();  // the pipe directory cannot be watched (yet): tried again next time
    std::this_thread::sleep_until(until);
    return;
  }
  if (wake_ == NULLHANDLE) {
    std::this_thread::sleep_until(std::min(Clock::now() + kPollInterval, deadline));
    return;
  }
  DosWaitEventSem(wake_, static_cast<ULONG>(base::MsUntil(deadline)));
  ULONG posts = 0;
  DosResetEventSem(wake_, &posts);
}

AttachState LinkSession::TryAttach() {
  if (linked_) return AttachState::Linked;
  if (role_ == Role::Server) return AwaitClient();
  AttachState joined = Join();
  if (joined != AttachState::Failed) {
    looking_ = false;
    return joined;
  }
  if (lastRc_ != ERROR_FILE_NOT_FOUND) return AttachState::Failed;
  Clock::time_point now = Clock::now();
  if (!looking_) {
    looking_ = true;
    lookingSince_ = now;
  }
  if (now - lookingSince_ < takeoverGrace_) return AttachState::Looking;
  looking_ = false;
  return Serve();
}

AttachState LinkSession::Join() {
  HFILE handle = NULLHANDLE;
  lastRc_ = lumitune::OpenClientEnd(pipeName_.c_str(), &handle);
  if (lastRc_ == ERROR_PIPE_BUSY) return AttachState::Busy;
  if (lastRc_ != NO_ERROR) return AttachState::Failed;
  handle_ = handle;
  role_ = Role::Client;
  Tie();
  LinkUp();
  return AttachState::Linked;
}

AttachState LinkSession::Serve() {
  HPIPE handle = NULLHANDLE;
  lastRc_ = lumitune::CreateServerEnd(pipeName_.c_str(), &handle);
  // Usually someone created it between our open and our create: join it next time.
  if (lastRc_ == ERROR_PIPE_BUSY) return AttachState::Busy;
  if (lastRc_ != NO_ERROR) return AttachState::Failed;
  handle_ = handle;
  role_ = Role::Server;
  Tie();
  return AwaitClient();
}

AttachState LinkSession::AwaitClient() {
  lastRc_ = DosConnectNPipe(handle_);
  if (lastRc_ == NO_ERROR) {
    LinkUp();
    return AttachState::Linked;
  }
  // Out of descriptors or memory, the server cannot even listen: no module could ever join.
  if (lastRc_ == ERROR_TOO_MANY_OPEN_FILES || lastRc_ == ERROR_NOT_ENOUGH_MEMORY) {
    APIRET rc = lastRc_;
    Detach();
    lastRc_ = rc;
    return AttachState::Failed;
  }
  return AttachState::Waiting;
}

void LinkSession::LinkUp() {
  linked_ = true;
  detachedWaits_ = 0;
  cutter_.Reset();
  presenceSeen_ = 0;
  presenceSinceSend_ = 0;
  sent_ = false;
  ULONG peer = 0;
  peerPid_ = PipePeerPid(handle_, &peer) == NO_ERROR ? static_cast<pid_t>(peer) : 0;
}

void LinkSession::Receive() {
  unsigned char buffer[lumitune::kReadSize];
  while (linked_) {
    ULONG got = 0;
    APIRET rc = DosRead(handle_, buffer, sizeof buffer, &got);
    if (rc == ERROR_NO_DATA) return;
    if (rc != NO_ERROR || got == 0) {  // broken, or the other end has gone
      lastRc_ = rc;
      Detach();
      return;
    }
    cutter_.Feed(std::span<const unsigned char>(buffer, got),
                 [this](const structLumitunePacket& record) { Count(record); });
  }
}

void LinkSession::Count(const structLumitunePacket& record) {
  if (record.command != lumitune::kOnline) return;
  ++presenceSeen_;
  ++presenceSinceSend_;
  lastPresence_ = Clock::now();
}

bool LinkSession::AllRead() const {
  PIPESEMSTATE states[4] = {};
  if (wake_ == NULLHANDLE || DosQueryNPipeSemState(wake_, states, sizeof states) != NO_ERROR)
    return false;
  for (const PIPESEMSTATE& state : states) {
    if (state.fStatus == NPSS_EOI) break;
    if (state.fStatus == NPSS_WSPACE) return state.usAvail >= lumitune::kPipeBufferSize;
  }
  return false;  // gone, or nobody there to read
}

// Read, and by a module that answers: a peer that reads but never announces itself is no module.
bool LinkSession::SendConfirmed() const {
  return linked_ && sent_ && presenceSinceSend_ > 0 && AllRead();
}

SendResult LinkSession::Send(unsigned char command, double freqMHz) {
  Receive();
  if (!linked_) return SendResult::Broken;
  lumitune::RecordBytes record = lumitune::EncodeRecord(command, freqMHz);
  ULONG written = 0;
  lastRc_ = DosWrite(handle_, record.data(), record.size(), &written);
  if (lastRc_ != NO_ERROR) {
    Detach();
    return SendResult::Broken;
  }
  if (written == 0) return SendResult::Full;  // a record goes whole or not at all
  sent_ = true;
  presenceSinceSend_ = 0;
  return SendResult::Sent;
}

void LinkSession::Detach() {
  if (role_ != Role::Detached) DosClose(handle_);  // a server's close removes the pipe
  handle_ = NULLHANDLE;
  role_ = Role::Detached;
  linked_ = false;
  cutter_.Reset();
}

void LinkSession::Forget() {
  handle_ = NULLHANDLE;
  role_ = Role::Detached;
  linked_ = false;
}

bool SendBy(LinkSession& session, unsigned char command, double freqMHz,
            Clock::time_point deadline) {
  for (;;) {
    SendResult result = session.Send(command, freqMHz);
    if (result != SendResult::Full) return result == SendResult::Sent;
    if (Clock::now() >= deadline) return false;
    session.Receive();  // keep our side of the pipe flowing while we wait
    session.Await(deadline);  // the module's next record says that it has read
  }
}

AttachState AttachBy(LinkSession& session, Clock::time_point deadline) {
  AttachState state = session.TryAttach();
  while (state != AttachState::Linked && state != AttachState::Failed && Clock::now() < deadline) {
    session.Await(deadline);
    state = session.TryAttach();
  }
  return state;
}

}  // namespace fmremote
