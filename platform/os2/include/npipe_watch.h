// npipe_watch.h - DosWaitNPipe's watch on the pipe directory, kept from one wait to the next.
//
// Each DosWaitNPipe makes a watch of its own and ends it, and ending a watch waits for the kernel
// to let go of it: a fraction of a millisecond as a rule, over ten under load. A caller that waits
// again and again (a remote while the module makes its socket anew) keeps one watch for all its
// waits instead; a server that begins to listen between two waits is then seen at the next one.
#pragma once

#include <string>

#include "os2def.h"
#include "unique_fd.h"

namespace os2 {

class NPipeWatch {
 public:
  // Watches for the pipe `name` to be served; what is wrong, if anything, comes from Wait.
  explicit NPipeWatch(PCSZ name);

  // As DosWaitNPipe: NO_ERROR once a server listens (since the watch began, or the last Wait),
  // ERROR_SEM_TIMEOUT after timeoutMs (SEM_INDEFINITE_WAIT: none), or why it cannot watch.
  APIRET Wait(ULONG timeoutMs);

 private:
  APIRET rc_ = NO_ERROR;
  base::UniqueFd watch_;
  std::string socketName_;
};

}  // namespace os2
