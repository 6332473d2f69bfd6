// The link thread and the packet protocol: read, cut into records, tune, announce presence.
#include "link.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "dospipe.h"
#include "dosthread.h"
#include "fmbridge.h"
#include "lumitune.h"
#include "textstream.h"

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
  TID tid = 0;  // 0: no thread running
};

LinkControl theLink;

bool StopAsked(void* control) {
  return control != nullptr && static_cast<LinkControl*>(control)->stop.load();
}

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

void Search(void* control) {
  const structLumitunePacket presence{};
  bool firstCycle = true;
  lumitune::RecordCutter cutter;
  debu = OpenTextStream("pipe.log", "w+");
  while (!StopAsked(control)) {
    if (firstCycle) {
      pipe->FirstConnect();  // this cycle reads nothing
      firstCycle = false;
    } else {
      ReadAndDispatch(cutter);
    }
    pipe->PipeWrite(&presence);
    // A write fails only when there is no client or the link has just been re-established:
    // bytes kept from before belong to a connection that is gone.
    if (!pipe->linkUp) cutter.Reset();
    if (debu != nullptr) std::fflush(debu);
    DosSleep(kCycleMs);  // cut short when the link is stopped
  }
}

void StartLink() {
  if (pipe != nullptr) return;  // a second PLINIT starts no second link
  pipe = new (std::nothrow) NPipe(lumitune::kPipeName);
  if (pipe == nullptr) return;
  theLink.stop = false;
  int tid = _beginthread(Search, nullptr, kStackSize, &theLink);
  if (tid == -1) {
    delete pipe;
    pipe = nullptr;
    return;
  }
  theLink.tid = static_cast<TID>(tid);
}

void StopLink() {
  if (theLink.tid != 0) {
    theLink.stop = true;
    DosInterruptSleep(theLink.tid);
    TID tid = theLink.tid;
    DosWaitThread(&tid, DCWW_WAIT);
    theLink.tid = 0;
  }
  // The thread has ended: the log and the endpoint are the host thread's to release.
  if (debu != nullptr) {
    std::fclose(debu);
    debu = nullptr;
  }
  delete pipe;
  pipe = nullptr;
}

}  // namespace fmbridge
