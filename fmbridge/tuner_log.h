// tuner_log.h - the tuner log "kavtun.log", kept open from one tuning to the next.
//
// Each tuning could open and close it, but its lock (writing by others denied) would then be
// taken again at every tuning, and a child that the host forks while the log is open holds a
// copy of the descriptor, and with it the lock, until the child execs or ends: the next
// tuning's open is refused and its lines are lost. Kept open, the lock is never taken again
// while the file stays the same. A user who removes, replaces or changes the file (its owner,
// mode or links) meanwhile sees what an open at every tuning would do: the next tuning opens
// "kavtun.log" again, by the same rules, and makes it anew if it is gone.
#pragma once

#include <cstdio>

#include "fmbridge.h"

namespace fmbridge {

// The stream a tuning writes its lines to, or null when the log cannot be opened (named on
// standard error once per start of the module). TunerLogWritten() ends the tuning's lines.
FILE* TunerLog() REQUIRES(tuneLock);

// The log started afresh, emptied, for the banner and the address line of a start.
FILE* FreshTunerLog() REQUIRES(tuneLock);

// The lines written since TunerLog() or FreshTunerLog() reach the file now.
void TunerLogWritten() REQUIRES(tuneLock);

}  // namespace fmbridge
