// log_open.h - how the module opens its two logs: a log that cannot be opened costs its lines,
// and is named once on standard error rather than dropped without a word.
#pragma once

#include <atomic>
#include <cstdio>

namespace fmbridge {

// Opens the log `name` in the text streams' `mode` (OpenTextStream); null when it cannot be,
// which the first time `said` finds unset is named on standard error. A log another writer has
// locked is tried again for up to 50 ms first. `descriptor` as there.
FILE* OpenLog(const char* name, const char* mode, std::atomic<bool>& said,
              int* descriptor = nullptr);

}  // namespace fmbridge
