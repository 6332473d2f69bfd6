// tuner_log.h - the tuner log "kavtun.log", opened and closed around each tuning.
//
// Held only while a tuning writes its lines, so a second host in the same directory appends its
// own between ours, and nothing of the module's stays open after PLDONE. Its lock (writing by
// others denied) is released before the close, which frees it for every copy of the open file,
// a forked child's too, and the descriptor is not inherited across an exec: a child the host
// forks never locks the next tuning out.
#pragma once

#include <cstdio>

#include "fmbridge.h"

namespace fmbridge {

// The stream a tuning writes its lines to, or null when the log cannot be opened (named on
// standard error once per start of the module). TunerLogWritten() ends the tuning's lines.
FILE* TunerLog() REQUIRES(tuneLock);

// The log started afresh, emptied, for the banner and the address line of a start.
FILE* FreshTunerLog() REQUIRES(tuneLock);

// The lines written since TunerLog() or FreshTunerLog() reach the file now, and it is closed.
void TunerLogWritten() REQUIRES(tuneLock);

}  // namespace fmbridge
