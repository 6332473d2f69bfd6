// dospipe_testing.h - what the layer's own tests set and read of a pipe's server end, and nothing
// else does: reached through os2_internals only.
#pragma once

#include <chrono>

#include "dospipe_end.h"

namespace os2 {

// How often a listening server end looks at its files (kNameCheckInterval unless set): 0 looks
// at every read and write, for a test that removes them and reads at once.
void SetNameCheckInterval(std::chrono::milliseconds interval);

inline const char* PipeStateName(PipeState state) {
  switch (state) {
    case PipeState::kIdle: return "idle";
    case PipeState::kListening: return "listening";
    case PipeState::kConnected: return "connected";
    case PipeState::kNameLost: return "name lost";
  }
  return "?";
}

}  // namespace os2
