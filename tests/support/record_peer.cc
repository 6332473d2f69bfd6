// record_peer.cc - the remote controller's end of the module's pipe.
#include "record_peer.h"

#include "lumitune_pipe.h"
#include "wait_for.h"

namespace testutil {

APIRET OpenClient(HFILE* handle) { return lumitune::OpenClientEnd(lumitune::kPipeName, handle); }

APIRET CreateServer(HPIPE* handle) {
  return lumitune::CreateServerEnd(lumitune::kPipeName, handle);
}

APIRET Send(HFILE handle, const std::string& bytes) {
  ULONG written = 0;
  APIRET rc = DosWrite(handle, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A short write still returns NO_ERROR, so the count decides: 5 of 8 bytes written gives
  // ERROR_NO_DATA.
  if (rc == NO_ERROR && written != bytes.size()) return ERROR_NO_DATA;
  return rc;
}

APIRET Drain(HFILE handle, std::string* into) {
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    APIRET rc = DosRead(handle, buffer, sizeof buffer, &got);
    // The only way out of the loop, so the result is never NO_ERROR; bytes from earlier reads stay
    // in *into.
    if (rc != NO_ERROR) return rc;
    into->append(buffer, got);
  }
}

bool RecordPeer::Join(std::chrono::milliseconds timeout) {
  // Closes any end still held, since a successful open overwrites handle_.
  Leave();
  return WaitFor([&] { return OpenClient(&handle_) == NO_ERROR; }, timeout);
}

APIRET RecordPeer::Serve() {
  Leave();
  APIRET rc = CreateServer(&handle_);
  // The result is dropped because no client need be there yet; AwaitClient repeats this call until
  // it returns NO_ERROR.
  if (rc == NO_ERROR) DosConnectNPipe(handle_);  // listens
  return rc;
}

bool RecordPeer::AwaitClient(std::chrono::milliseconds timeout) {
  return WaitFor([&] { return DosConnectNPipe(handle_) == NO_ERROR; }, timeout);
}

void RecordPeer::Leave() {
  if (handle_ != NULLHANDLE) DosClose(handle_);
  // Makes a repeated Leave, such as the destructor's, a no-op.
  handle_ = NULLHANDLE;
}

}  // namespace testutil
