// record_peer.cc - the remote controller's end of the module's pipe.
#include "record_peer.h"

#include <thread>

#include "lumitune_pipe.h"

namespace testutil {
namespace {

template <typename Ready>
bool WaitUntil(std::chrono::milliseconds timeout, Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

APIRET OpenClient(HFILE* handle) { return lumitune::OpenClientEnd(lumitune::kPipeName, handle); }

APIRET CreateServer(HPIPE* handle) {
  return lumitune::CreateServerEnd(lumitune::kPipeName, handle);
}

APIRET Send(HFILE handle, const std::string& bytes) {
  ULONG written = 0;
  APIRET rc = DosWrite(handle, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (rc == NO_ERROR && written != bytes.size()) return ERROR_NO_DATA;
  return rc;
}

APIRET Drain(HFILE handle, std::string* into) {
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    APIRET rc = DosRead(handle, buffer, sizeof buffer, &got);
    if (rc != NO_ERROR) return rc;
    into->append(buffer, got);
  }
}

bool RecordPeer::Join(std::chrono::milliseconds timeout) {
  Leave();
  return WaitUntil(timeout, [&] { return OpenClient(&handle_) == NO_ERROR; });
}

APIRET RecordPeer::Serve() {
  Leave();
  APIRET rc = CreateServer(&handle_);
  if (rc == NO_ERROR) DosConnectNPipe(handle_);  // listens
  return rc;
}

bool RecordPeer::AwaitClient(std::chrono::milliseconds timeout) {
  return WaitUntil(timeout, [&] { return DosConnectNPipe(handle_) == NO_ERROR; });
}

void RecordPeer::Leave() {
  if (handle_ != NULLHANDLE) DosClose(handle_);
  handle_ = NULLHANDLE;
}

}  // namespace testutil
