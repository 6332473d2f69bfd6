// record_peer.h - the remote controller's end of the module's pipe, as a test drives it: join
// the pipe the module serves or serve one for the module to join, send records (whole, cut
// short, or any bytes), take what the module sends back.
#pragma once

#include <chrono>
#include <string>

#include "dospipe.h"
#include "link_record.h"
#include "lumitune.h"

namespace testutil {

// The pipe calls the remote makes on the link's pipe, one try each, attached as both ends of the
// link attach (lumitune_pipe.h); their return codes.
APIRET OpenClient(HFILE* handle);    // joins the pipe if someone serves it
APIRET CreateServer(HPIPE* handle);  // creates the pipe (not yet listening)
// All of `bytes`; ERROR_NO_DATA when only some went.
APIRET Send(HFILE handle, const std::string& bytes);
// Everything readable now, appended to *into; the code of the read that stopped.
APIRET Drain(HFILE handle, std::string* into);

// One end, closed with the object.
class RecordPeer {
 public:
  RecordPeer() = default;
  ~RecordPeer() { Leave(); }
  RecordPeer(const RecordPeer&) = delete;
  RecordPeer& operator=(const RecordPeer&) = delete;

  // Joins the pipe the module serves, trying until the timeout; false if it never could.
  bool Join(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Creates the pipe and listens; the module joins it as a client.
  APIRET Serve();
  // Waits until the module has joined the pipe this peer serves; false on timeout.
  bool AwaitClient(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  APIRET Send(const std::string& bytes) { return testutil::Send(handle_, bytes); }
  APIRET SendRecord(unsigned char command, double mhz) { return Send(Record(command, mhz)); }
  APIRET Drain(std::string* into) { return testutil::Drain(handle_, into); }
  void Leave();  // closes this end
  HFILE Handle() const { return handle_; }

 private:
  HFILE handle_ = NULLHANDLE;
};

}  // namespace testutil
