// link.h - the link thread: tunes on the remote's commands as soon as they come, and sends its
// presence record once a second.
#pragma once

#include "npipe.h"

namespace fmbridge {

// The module's one pipe endpoint: null until PLINIT makes it (StartLink); StopLink deletes it
// once the link thread has ended, called by PLDONE or, if the host never calls PLDONE, by the
// stopper that lifecycle.cc leaves for unload and exit. A plain pointer, since those two calls
// own it between them.
extern NPipe* pipe;

// Carries out one record from the remote: on-line, tune or tune muted; any other command is
// ignored. The link thread hands it every record that the cutting of its reads completes.
void Dispatch(const structLumitunePacket& record);

// The link thread's body. `control` is the LinkControl that can stop it (see link.cc); the
// thread runs until that asks it to stop.
void Search(void* control);

// PLINIT's part: create the endpoint, open the link log and start the link thread, once. If the thread cannot be
// started the module runs without a link.
void StartLink();

// PLDONE's part: wake the link thread, wait for it to end, close the link log and destroy the
// endpoint (a server's socket goes with it). Afterwards the module can be unloaded.
void StopLink();

}  // namespace fmbridge
