// commands.h - fmremote's one-shot commands, and the link steps that they and the MPRIS
// service share.
#pragma once

#include <ostream>
#include <string>

#include "cli_args.h"
#include "tuning.h"

namespace fmremote {

struct LinkOutcome {
  int exitCode = kExitOk;
  std::string error;  // why not, without the program's name; empty when done
  bool Done() const { return exitCode == kExitOk; }
};

// Gets linked, sends the tuning and waits until the module has read it, then lets go of the
// pipe. Each of the three waits is bounded by timeoutSeconds. Blocks; writes nothing.
LinkOutcome SendTuning(const Tuning& tuning, double timeoutSeconds);
// Gets linked and waits for the module's presence record, then lets go of the pipe.
LinkOutcome CheckOnLine(double timeoutSeconds);

// tune, up, down, next, prev, mute and unmute: plans the tuning from the files, sends it, and
// keeps it in the state file once the module has taken it. Returns an exit code.
int RunTuning(const Options& options, std::ostream& out, std::ostream& err);
// "on-line: 101.70 MHz unmuted (Radio Nord)" when the module answers in time.
int RunStatus(const Options& options, std::ostream& out, std::ostream& err);
// The stations, the current one marked.
int RunStations(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace fmremote
