// pipe_refusal.h - why the link's pipe cannot be made, in the words both ends print.
#pragma once

#include <string>

#include "os2def.h"

namespace lumitune {

// What the platform finds in the way of the pipe directory: "pipe directory DIR refused:
// REASON"; empty when the directory can be used.
std::string DirectoryRefusalText();

// The same for the pipe `name`, its socket's place included: the directory's refusal, or "pipe
// socket PATH cannot be made: REASON"; empty when nothing stands in the way.
std::string PipeRefusalText(PCSZ name);

}  // namespace lumitune
