// The pipe endpoint: attach, read, write with the reconnect rule, and the link log's lines.
#include "npipe.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "dospipe.h"
#include "lumitune_pipe.h"
#include "pipe_refusal.h"

namespace fmbridge {

FILE* debu;

namespace {

// The link log's three Russian words, in code page 866: sent, on, off.
constexpr char kSent[] = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: %d\n";
constexpr char kOn[] = "\xA2\xAA\xAB\n";
constexpr char kOff[] = "\xA2\xEB\xAA\xAB\n";

constexpr size_t kNameLength = 127;

int Signed(ULONG value) { return static_cast<int>(value); }

}  // namespace

void LinkLog(const char* format, ...) {
  if (debu == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(debu, format, args);
  va_end(args);
}

NPipe::NPipe(const char* name) {
  if (name != nullptr) std::strncpy(pipeName, name, kNameLength);
  pipeName[kNameLength] = '\0';
}

NPipe::~NPipe() {
  DisConnect();
  // A server's handle outlives its disconnect; closing it removes the pipe's socket.
  if (isServer && hPipe != NULLHANDLE) DosClose(hPipe);
}

void NPipe::FirstConnect() {
  lastRc = COpen(pipeName, &hPipe);
  if (lastRc != NO_ERROR) {
    SCreate(pipeName, &hPipe);
    SConnect(&hPipe);
    isServer = 1;
    return;
  }
  isServer = 0;
  linkUp = 1;
  LinkLog(kOn);
  structLumitunePacket presence{};
  PipeWrite(&presence);
}

APIRET NPipe::PipeRead(ULONG* count) {
  *count = 0;
  return DosRead(hPipe, recvBuf, lumitune::kReadSize, count);
}

void NPipe::PipeWrite(const structLumitunePacket* packet) {
  ULONG written = 0;
  lastRc = DosWrite(hPipe, packet, sizeof *packet, &written);
  if (isServer && linkUp != 1 && lastRc == ERROR_BROKEN_PIPE && refusedRc_ != NO_ERROR) {
    RelistenQuietly();
    return;
  }
  LinkLog(kSent, Signed(written));
  if (lastRc != NO_ERROR && linkUp == 1) {
    Recover();
  } else if (lastRc == NO_ERROR) {
    linkUp = 1;
  } else if (isServer && lastRc == ERROR_BROKEN_PIPE) {
    // A client came and went before any write reached it: without this it would hold the one
    // instance for ever, and no other client could open the pipe. Or the pipe's socket or
    // directory went: listening again makes them again.
    Relisten();
  }
}

void NPipe::Lost() {
  lastRc = ERROR_BROKEN_PIPE;
  if (linkUp == 1) {
    Recover();
  } else if (isServer && refusedRc_ != NO_ERROR) {
    RelistenQuietly();
  } else if (isServer) {
    Relisten();
  }
}

void NPipe::Recover() {
  linkUp = 0;
  if (isServer) {
    Relisten();
    return;
  }
  DisConnect();
  SCreate(pipeName, &hPipe);
  SConnect(&hPipe);
  isServer = 1;
  LinkLog(kOff);
}

namespace {

// A listen that failed for a cause that stays until something changes (the directory refused,
// say), not for want of a client.
bool StaysRefused(APIRET rc) {
  return rc != NO_ERROR && rc != ERROR_PIPE_NOT_CONNECTED && rc != ERROR_PIPE_BUSY;
}

}  // namespace

void NPipe::Relisten() {
  DisConnect();
  lastRc = SConnect(&hPipe);
  LinkLog("SConnect %d\n", Signed(lastRc));
  refusedRc_ = StaysRefused(lastRc) ? lastRc : NO_ERROR;
  if (lastRc == ERROR_PIPE_BUSY) JoinTheNewServer();
}

void NPipe::RelistenQuietly() {
  FILE* log = debu;
  debu = nullptr;  // only this thread writes the link log
  APIRET disconnected = DisConnect();
  APIRET rc = SConnect(&hPipe);
  debu = log;
  if (rc == refusedRc_) return;  // the same refusal, logged when it began
  // Something changed: the cycle's lines, as a cycle that logs them all would have written.
  LinkLog(kSent, 0);
  LinkLog("disconnect %d\n", Signed(disconnected));
  LinkLog("DosConnectNPipe [%d]\n", Signed(rc));
  LinkLog("SConnect %d\n", Signed(rc));
  lastRc = rc;
  refusedRc_ = StaysRefused(rc) ? rc : NO_ERROR;
  if (rc == ERROR_PIPE_BUSY) JoinTheNewServer();
}

void NPipe::JoinTheNewServer() {
  HFILE client = NULLHANDLE;
  if (COpen(pipeName, &client) != NO_ERROR) return;  // a server still; it tries again next cycle
  DosClose(hPipe);  // an end no path reaches; the new server's files stay
  ++connection_;
  hPipe = client;
  isServer = 0;
  linkUp = 1;
  LinkLog(kOn);
  structLumitunePacket presence{};
  PipeWrite(&presence);
}

void NPipe::SayIfRefused(APIRET rc) {
  if (refusalSaid_) return;
  if (rc != ERROR_ACCESS_DENIED && rc != ERROR_PATH_NOT_FOUND &&
      rc != ERROR_FILENAME_EXCED_RANGE && rc != ERROR_BAD_PIPE)
    return;
  // The platform judges the directory and the pipe's path; a denial for another cause (a
  // planted lock file) is no refusal of either, and says nothing here.
  std::string refusal = lumitune::PipeRefusalText(pipeName);
  if (refusal.empty()) return;
  std::fprintf(stderr, "fmbridge: %s\n", refusal.c_str());
  refusalSaid_ = true;
}

APIRET NPipe::COpen(const char* name, HFILE* handle) {
  lastRc = lumitune::OpenClientEnd(name, handle);
  LinkLog("DosOpen [%d]\n", Signed(lastRc));
  return lastRc;
}

APIRET NPipe::SCreate(const char* name, HPIPE* handle) {
  lastRc = lumitune::CreateServerEnd(name, handle);
  LinkLog("DosCreateNPipe [%d]\n", Signed(lastRc));
  SayIfRefused(lastRc);
  return lastRc;
}

APIRET NPipe::SConnect(const HPIPE* handle) {
  lastRc = DosConnectNPipe(*handle);
  LinkLog("DosConnectNPipe [%d]\n", Signed(lastRc));
  SayIfRefused(lastRc);
  return lastRc;
}

APIRET NPipe::DisConnect() {
  ++connection_;
  if (isServer) {
    lastRc = DosDisConnectNPipe(hPipe);
  } else {
    lastRc = DosClose(hPipe);
    hPipe = NULLHANDLE;  // closed: the number may name someone else's pipe later
  }
  LinkLog("disconnect %d\n", Signed(lastRc));
  return lastRc;
}

APIRET NPipe::Connect() {
  if (isServer) {
    lastRc = SConnect(&hPipe);
    LinkLog("SConnect %d\n", Signed(lastRc));
  } else {
    connected = 1;
  }
  return lastRc;
}

}  // namespace fmbridge
