// The link thread and the packet protocol: read, cut into records, tune, announce presence.
#include "link.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <new>

#include "dospipe.h"
#include "dossem.h"
#include "dosthread.h"
#include "fmbridge.h"
#include "link_counters.h"
#include "lumitune.h"
#include "log_open.h"

namespace fmbridge {

NPipe* pipe;

namespace {

constexpr ULONG kCycleMs = 1000;

// The original ran in 32768 bytes of a 32-bit stack. Here frames are wider, and the thread runs
// the host's I2CW, whose own needs the module cannot know: give it room to spare.
constexpr unsigned kStackSize = 512 * 1024;

// What the host's thread and the link thread share to end the link.
struct LinkControl {
  std::atomic<bool> stop{false};
  TID tid = 0;          // 0: no thread running
  HEV wake = NULLHANDLE;  // tied to the pipe; posted to stop the thread
  LinkCounters counters;
};

LinkControl theLink;

bool StopAsked(void* control) {
  return control != nullptr && static_cast<LinkControl*>(control)->stop.load();
}

using Clock = std::chrono::steady_clock;

// What is left of the wait until `due`, in whole milliseconds (rounded up, so that a wait never
// ends just short of its beat).
ULONG MsUntil(Clock::time_point due) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return left > 0 ? static_cast<ULONG>(left) : 0;
}

// A wait of at most `ms`, cut short by the remote's bytes, a client arriving or the remote going
// (all through the pipe's semaphore), or by a stop.
void AwaitWake(LinkControl* link, ULONG ms) {
  if (link == nullptr || link->wake == NULLHANDLE) {
    DosSleep(ms);  // no semaphore could be made: the plain cycle, cut short by a stop
    return;
  }
  if (DosWaitEventSem(link->wake, ms) != NO_ERROR) {
    ++link->counters.timedOut;  // nothing posted it: nothing to reset
    return;
  }
  ++link->counters.woken;
  ULONG posts = 0;
  DosResetEventSem(link->wake, &posts);  // a stop is still seen: its flag is set before the post
}

// Keeps the semaphore tied to the endpoint's handle, which changes when a client takes over.
class PipeTie {
 public:
  explicit PipeTie(HEV wake) : wake_(wake) {}
  void Follow(HPIPE handle) {
    if (wake_ == NULLHANDLE || handle == tied_) return;
    tied_ = DosSetNPipeSem(handle, wake_, 0) == NO_ERROR ? handle : NULLHANDLE;
  }

 private:
  HEV wake_;
  HPIPE tied_ = NULLHANDLE;
};

void PrintLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);  // a host that pipes our output sees each line as it comes
}

// What one read found.
struct ReadResult {
  APIRET rc = NO_ERROR;
  ULONG count = 0;
};

// The remote's bytes, cut into records. Bytes kept from a connection that has ended are not put
// in front of the next one's.
class Reader {
 public:
  ReadResult ReadAndDispatch() {
    ReadResult read;
    read.rc = pipe->PipeRead(&read.count);
    if (read.rc != NO_ERROR || read.count == 0) return read;
    PrintLine(">\n");
    if (pipe->Connection() != connection_) {
      cutter_.Reset();
      connection_ = pipe->Connection();
    }
    cutter_.Feed(std::span<const unsigned char>(pipe->recvBuf, read.count), Dispatch);
    return read;
  }

 private:
  lumitune::RecordCutter cutter_;
  uint64_t connection_ = 0;
};

// The link's heartbeat, once a second whatever arrives: the presence record (whose write is
// also what finds a broken link and re-establishes it), its log line, and the flush. An end that
// is neither server nor client (its create failed: another end held the pipe then) attaches
// again first, as at the start: a live module is never left for good where nobody can reach it.
class Beat {
 public:
  explicit Beat(LinkControl* link) : link_(link) {}
  void Now() {
    if (pipe->Detached()) pipe->FirstConnect();
    pipe->PipeWrite(&presence_);
    if (debu != nullptr && std::fflush(debu) != 0) SayLogLost();
    if (link_ != nullptr) ++link_->counters.beats;
    next_ = Clock::now() + std::chrono::milliseconds(kCycleMs);
  }
  // After a wake: the beat when its second is over, or at once when the read brought a
  // connection's first bytes and its client is still there to take the answer (a remote learns
  // without waiting out the second that a module has read them). A connection found gone, or
  // whose client left before the answer, is listened past at once without a presence record
  // (the next remote need not wait): a client that loops connect, record, close brings no beat
  // forward, and each connection brings at most one. A client that only stopped sending is still
  // there, and still served.
  void After(const ReadResult& read) {
    uint64_t connection = pipe->Connection();
    bool first = read.rc == NO_ERROR && read.count > 0 && connection != startFor_;
    bool gone = read.rc == ERROR_BROKEN_PIPE && connection != endFor_;
    if (first) startFor_ = connection;
    if (gone) endFor_ = connection;
    if ((first || gone) && PeerGone()) {
      pipe->Lost();
    } else if (first) {
      Now();
    }
    if (Clock::now() >= next_) Now();
  }
  ULONG MsLeft() const { return MsUntil(next_); }

 private:
  // A flush that stopped short (the disk full) left nothing of its lines; said once a start.
  void SayLogLost() {
    int err = errno;
    std::clearerr(debu);
    if (lostSaid_) return;
    std::fprintf(stderr, "fmbridge: pipe.log: lines could not be written (%s) and are lost; "
                         "said once\n", std::strerror(err));
    lostSaid_ = true;
  }

  // The pipe's other end has gone (its client closed), as the semaphore tied to it says.
  bool PeerGone() const {
    if (link_ == nullptr || link_->wake == NULLHANDLE) return false;
    PIPESEMSTATE states[4] = {};
    if (DosQueryNPipeSemState(link_->wake, states, sizeof states) != NO_ERROR) return false;
    for (const PIPESEMSTATE& state : states) {
      if (state.fStatus == NPSS_EOI) break;
      if (state.fStatus == NPSS_CLOSE) return true;
    }
    return false;
  }

  bool lostSaid_ = false;
  LinkControl* link_;
  const structLumitunePacket presence_{};
  Clock::time_point next_{};
  uint64_t startFor_ = UINT64_MAX;  // the connection whose first bytes brought a beat forward
  uint64_t endFor_ = UINT64_MAX;    // the connection whose end did
};

}  // namespace

void Dispatch(const structLumitunePacket& record) {
  switch (record.command) {
    case lumitune::kOnline:
      PrintLine("PIPE: Lumitune on-line\n");
      LinkLog("Lumitune on-line\n");
      break;
    case lumitune::kTune:
      Tune(0, lumitune::ToHundredths(record.freqMHz));
      break;
    case lumitune::kTuneMuted:
      Tune(1, lumitune::ToHundredths(record.freqMHz));
      break;
    default:
      break;  // not a command of ours
  }
}

const LinkCounters& Counters() { return theLink.counters; }

void Search(void* control) {
  auto* link = static_cast<LinkControl*>(control);
  Reader reader;
  Beat beat(link);
  PipeTie tie(link != nullptr ? link->wake : NULLHANDLE);
  if (!StopAsked(control)) {
    beat.Now();  // attaches: the first cycle reads nothing
    // Not tied before the first wait: bytes already waiting must not cut the first cycle short,
    // so that its wait is a plain one.
    AwaitWake(link, beat.MsLeft());
    if (link != nullptr) ++link->counters.cycles;
  }
  while (!StopAsked(control)) {
    beat.After(reader.ReadAndDispatch());
    tie.Follow(pipe->hPipe);
    AwaitWake(link, beat.MsLeft());
    if (link != nullptr) ++link->counters.cycles;
  }
}

void StartLink() {
  if (pipe != nullptr) return;  // a second PLINIT starts no second link
  pipe = new (std::nothrow) NPipe(lumitune::kPipeName);
  if (pipe == nullptr) return;
  theLink.stop = false;
  if (DosCreateEventSem(nullptr, &theLink.wake, 0, 0) != NO_ERROR) theLink.wake = NULLHANDLE;
  // Made as the thread starts, but here, in the directory current at PLINIT as the tuner log
  // is: a host that changes directory once PLINIT has returned must not find it elsewhere.
  std::atomic<bool> said{false};  // named once per start of the link
  debu = OpenLog("pipe.log", "w+", said);
  int tid = _beginthread(Search, nullptr, kStackSize, &theLink);
  if (tid == -1) {
    if (theLink.wake != NULLHANDLE) DosCloseEventSem(theLink.wake);
    theLink.wake = NULLHANDLE;
    if (debu != nullptr) std::fclose(debu);
    debu = nullptr;
    delete pipe;
    pipe = nullptr;
    return;
  }
  theLink.tid = static_cast<TID>(tid);
}

void StopLink() {
  if (theLink.tid != 0) {
    theLink.stop = true;
    if (theLink.wake != NULLHANDLE)
      DosPostEventSem(theLink.wake);
    else
      DosInterruptSleep(theLink.tid);
    TID tid = theLink.tid;
    DosWaitThread(&tid, DCWW_WAIT);
    theLink.tid = 0;
  }
  if (theLink.wake != NULLHANDLE) DosCloseEventSem(theLink.wake);
  theLink.wake = NULLHANDLE;
  // The thread has ended: the log and the endpoint are the host thread's to release.
  if (debu != nullptr) {
    std::fclose(debu);
    debu = nullptr;
  }
  delete pipe;
  pipe = nullptr;
}

}  // namespace fmbridge
