// npipe.h - the module's end of the named pipe to the remote controller, and the link log.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lumitune.h"
#include "os2def.h"

namespace fmbridge {

// The link log, "pipe.log": opened as the link starts, by PLINIT on the host's thread (in the
// directory current then), written by the link thread, closed when the link ends; null drops its
// lines.
extern FILE* debu;

// One printf-style line to the link log, if it is open.
void LinkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Attaches in whichever role is free: client of an existing pipe, else its server. Logs every
// platform call but the read. Used by one thread only.
class NPipe {
 public:
  explicit NPipe(const char* name);
  ~NPipe();
  NPipe(const NPipe&) = delete;
  NPipe& operator=(const NPipe&) = delete;

  // The initial attach: open as a client, or create the pipe and listen as its server.
  void FirstConnect();
  // Neither a server's end nor a client's is held: never attached, or the last create failed.
  bool Detached() const { return hPipe == NULLHANDLE; }
  // Reads up to lumitune::kReadSize bytes into recvBuf; *count gets how many (0 on any failure).
  APIRET PipeRead(ULONG* count);
  // Writes one packet; a failure on a link that was up re-establishes this end.
  void PipeWrite(const structLumitunePacket* packet);
  // A read found the other end gone: what a write that failed on it would do (listen again, or
  // give up the client role and serve), without the write.
  void Lost();

  APIRET COpen(const char* name, HFILE* handle);
  APIRET SCreate(const char* name, HPIPE* handle);
  APIRET SConnect(const HPIPE* handle);
  APIRET DisConnect();
  APIRET Connect();

  // Which connection this end is on: it changes whenever the end leaves one (a disconnect, a
  // close, joining another server), however that came about, so that bytes kept from one are
  // never taken as the start of the next one's.
  uint64_t Connection() const { return connection_; }

  int32_t connected = 0;  // set by Connect() on a client; nothing reads it
  int32_t isServer = 0;   // 1: this end created the pipe
  int32_t linkUp = 0;     // 1: the attach or the last write succeeded
  unsigned char recvBuf[4104] = {};
  char pipeName[192] = {};
  HFILE hPipe = NULLHANDLE;
  APIRET lastRc = 0;      // the latest open, create, connect, disconnect or write

 private:
  // After a failed write: drop the client (a server) or give up the client role and serve.
  void Recover();
  // A server drops its client and listens again, logging the connect twice.
  void Relisten();
  // The same while its listens keep failing for one cause (refusedRc_): nothing is logged
  // again until the outcome changes, when the cycle's lines are.
  void RelistenQuietly();
  // A server whose pipe's name was lost finds that another end serves the pipe now (a remote
  // that came while the directory was gone): it joins that one as a client, as at the attach.
  void JoinTheNewServer();
  // After a create or connect that failed with `rc`: if the pipe directory is refused (or its
  // path is too long for the pipe), or a directory stands in the socket's place, says so on
  // standard error, naming it and the reason, once in this endpoint's life.
  void SayIfRefused(APIRET rc);

  bool refusalSaid_ = false;
  APIRET refusedRc_ = NO_ERROR;  // the last listen's lasting failure, once logged
  uint64_t connection_ = 0;
};

}  // namespace fmbridge
