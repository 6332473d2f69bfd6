// commands.h - fmremote's one-shot commands, and the link steps that they, the interactive radio
// and the MPRIS service share.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli_args.h"
#include "end_signals.h"
#include "link_session.h"
#include "pipe_turn.h"
#include "plan.h"
#include "text_out.h"
#include "tuner_watch.h"
#include "tuning.h"

namespace fmremote {

struct LinkOutcome {
  int exitCode = kExitOk;
  std::string error;  // why not, without the program's name; empty when done
  // Not confirmed, and the record still lies in the pipe unread, the link up: the module may
  // read it yet.
  bool unread = false;
  bool late = false;  // done, but the module read it only after the time-out
  pid_t host = 0;      // linked: the process at the other end (the host), when known
  bool Done() const { return exitCode == kExitOk; }
  // The ending signal that cut the wait short, or 0.
  int EndSignal() const { return exitCode > 128 ? exitCode - 128 : 0; }
};

// The pipe while a remote uses it: its turn, then its session. Letting go ends the session first.
struct PipeHold {
  // Held from the record's send on, and let go last, once the hold's own work is done.
  std::optional<HeldEndSignals> ending;
  PipeTurn turn;
  LinkSession session;
  void Release() {
    session.Detach();
    turn.Release();
  }
};

// When nothing serves the pipe, a module that is taking it over does so within its cycle of a
// second: this long after the first look, no module is there.
inline constexpr auto kNoModuleAfter = std::chrono::milliseconds(1900);
// A module on the link sends its presence record on its beat, once a second: a look whether one
// answers that is shorter than this may miss one that is there, whatever --timeout asks.
inline constexpr auto kLookAtLeast = std::chrono::milliseconds(2500);

// Waits for the turn, then gets linked by the time-out (each wait bounded by it, the link's cut
// short by an ending signal); a hold already linked is left as it is.
LinkOutcome AttachPipe(PipeHold& hold, double timeoutSeconds, const EndingSignal& ending = {});

// Waits for the turn, gets linked (unless the hold is linked already), sends the record (recordMHz) and waits until the module has
// read it and answered. onRead runs once the module has read it, before the answer. Each of the
// three waits is bounded by timeoutSeconds, and cut short by an ending signal (the outcome then
// says which, exit code 128 + it). Blocks; writes nothing; leaves the hold as it is, so that a
// caller may go on watching an unread record.
LinkOutcome SendTuning(PipeHold& hold, const Tuning& tuning, double recordMHz,
                       double timeoutSeconds, const std::function<void()>& onRead = {},
                       const EndingSignal& ending = PendingEndSignal);
// The same with a hold of its own, let go before it returns.
LinkOutcome SendTuning(const Tuning& tuning, double recordMHz, double timeoutSeconds);
// After a time-out that left the record unread: waits until the module reads it after all (true),
// the link breaks, the deadline passes or stop() says so.
bool WaitForLateRead(LinkSession& session, Clock::time_point deadline,
                     const std::function<bool()>& stop = {});
// The record the module has not read by the time-out stays in the pipe, and a module that is only
// stopped reads it when it goes on. A child of ours keeps the link and the turn and waits for
// that: once the module has read it, the child keeps it as the current tuning (and says so on a
// terminal); if the link breaks first, it was never taken. Returns the child's pid, or -1. The
// child's standard input and output go to /dev/null, so that nobody waits on them for it.
pid_t WatchUnread(PipeHold& hold, const Tuning& target, const std::string& described,
                  const std::filesystem::path& statePath);
// What follows a message about a record left unread: "; it is still in the pipe, unread: fmremote
// (pid N) waits there and keeps it ...", the watcher's pid as WatchUnread returned it.
std::string LeftToWatcher(pid_t watcher);
// Gets linked and waits for the module's presence record, then lets go of the pipe; an ending
// signal cuts the waits short.
LinkOutcome CheckOnLine(double timeoutSeconds, const EndingSignal& ending = {});

// After the module took a tuning: what the host's record says the tuner did with it, once its
// count of tunings has passed the one in before. Empty when the host publishes nothing (no
// before), says nothing more by the time-out, or has counted another tuning too (the F key, say:
// the record then says what became of that one).
std::optional<TunerState> TunerAfter(TunerWatch& watch, const std::optional<TunerState>& before,
                                     double timeoutSeconds);

// What the tuner did with the plan's tuning, as the record after it says.
struct TunerTook {
  bool refused = false;
  std::optional<Tuning> tuning;  // what it has now (taken, or stayed at when refused)
  // Taken: "95.05 MHz unmuted (asked for 95.03 MHz)"; refused: "the radio refused the tuning:
  // 200.00 MHz is outside the radio's range, 0.520 to 108.000 MHz; it stays at 95.00 MHz unmuted".
  std::string words;
};
TunerTook WhatTheTunerTook(const TunerState& after, const PlanOutcome& plan,
                           const StationList& stations);

// tune, up, down, next, prev, mute and unmute: plans the tuning from the files, sends it, and
// keeps it in the state file once the module has taken it. Returns an exit code.
int RunTuning(const Options& options, TextOut& out, TextOut& err);
// "on-line: 101.70 MHz unmuted (Radio Nord)" when the module answers in time.
int RunStatus(const Options& options, TextOut& out, TextOut& err);
// The stations, the current one marked.
int RunStations(const Options& options, TextOut& out, TextOut& err);

}  // namespace fmremote
