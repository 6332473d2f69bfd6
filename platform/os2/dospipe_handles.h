// dospipe_handles.h - the layer's handle table: HFILE values for the pipe ends it owns.
#pragma once

#include <memory>

#include "dospipe_end.h"
#include "os2def.h"

namespace os2 {

// Owns `end` under a new handle (never NULLHANDLE, never one in use). NULLHANDLE if the table is
// full.
HFILE AddPipeEnd(std::shared_ptr<PipeEnd> end);

// The end of a handle, null for an unknown one. The end lives while the caller holds it, even
// if another thread closes the handle meanwhile.
std::shared_ptr<PipeEnd> FindPipeEnd(HFILE handle);

// Removes the handle and gives its end to the caller, who lets it go.
std::shared_ptr<PipeEnd> RemovePipeEnd(HFILE handle);

}  // namespace os2
