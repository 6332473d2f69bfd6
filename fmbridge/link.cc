// The link thread and the packet protocol: read, cut into records, tune, announce presence.
#include "link.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "dospipe.h"
#include "dossem.h"
#include "dosthread.h"
#include "fmbridge.h"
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

// The end of a cycle: at most a second, cut short by the remote's bytes, a client arriving or
// the remote going (all through the pipe's semaphore), or by a stop.
void AwaitNextCycle(LinkControl* link) {
  if (link == nullptr || link->wake == NULLHANDLE) {
    DosSleep(kCycleMs);  // no semaphore could be made: the plain cycle, cut short by a stop
    return;
  }
  if (DosWaitEventSem(link->wake, kCycleMs) != NO_ERROR) {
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

void ReadAndDispatch(lumitune::RecordCutter& cutter) {
  ULONG count = 0;
  if (pipe->PipeRead(&count) != NO_ERROR || count == 0) return;
  PrintLine(">\n");
  cutter.Feed(std::span<const unsigned char>(pipe->recvBuf, count), Dispatch);
}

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
  const structLumitunePacket presence{};
  lumitune::RecordCutter cutter;
  PipeTie tie(link != nullptr ? link->wake : NULLHANDLE);
  for (bool firstCycle = true; !StopAsked(control); firstCycle = false) {
    if (firstCycle)
      pipe->FirstConnect();  // this cycle reads nothing
    else
      ReadAndDispatch(cutter);
    pipe->PipeWrite(&presence);
    // A write fails only when there is no client or the link has just been re-established:
    // bytes kept from before belong to a connection that is gone.
    if (!pipe->linkUp) cutter.Reset();
    if (debu != nullptr) std::fflush(debu);
    // Not tied before the first wait: bytes already waiting must not cut the first cycle short,
    // so that its wait is a plain one.
    if (!firstCycle) tie.Follow(pipe->hPipe);
    AwaitNextCycle(link);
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
