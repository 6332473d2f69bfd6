// A temporary pipe directory for each test, and short forms of the pipe calls.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dospipe.h"
#include "dospipe_end.h"
#include "dospipe_testing.h"
#include "lumitune.h"
#include "pipe_place.h"
#include "testutil.h"
#include "vidora_pipe_home.h"

namespace pipetest {

inline constexpr const char* kName = lumitune::kPipeName;
inline constexpr ULONG kServerMode = NP_NOWAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;

// A fresh parent directory; VIDORA_PIPE_DIR names "pipes" inside it (made by the layer).
class PipeDirTest : public ::testing::Test {
 protected:
  // A server end looks at its files at every read and write here, so that a test that removes
  // them sees the next call answer.
  void SetUp() override {
    setenv(lumitune::kPipeDirectoryVariable, Dir().c_str(), 1);
    os2::SetNameCheckInterval(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    unsetenv(lumitune::kPipeDirectoryVariable);
    os2::SetNameCheckInterval(os2::kNameCheckInterval);
  }

  std::filesystem::path Dir() const { return Parent() / "pipes"; }
  const std::filesystem::path& Parent() const { return parent_.Path(); }
  std::filesystem::path SocketPath() const { return Dir() / "BROOKTREE"; }
  std::filesystem::path LockPath() const { return Dir() / "BROOKTREE.lock"; }

  // Names in the pipe directory, sorted; empty when it is missing.
  std::vector<std::string> Entries(const std::filesystem::path& where) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(where, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  testutil::TempDir parent_{testutil::ReachableByOthers()};  // an unprivileged user works in it
};

inline APIRET Create(HPIPE* h, const char* name = kName) {
  return DosCreateNPipe(name, h, NP_ACCESS_DUPLEX, kServerMode, 4096, 4096, 0);
}

inline APIRET Open(HFILE* h, const char* name = kName) {
  ULONG action = 0;
  return DosOpen(name, h, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

inline APIRET Write(HFILE h, const std::string& bytes, ULONG* count = nullptr) {
  ULONG written = 0;
  APIRET rc = DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (count) *count = written;
  return rc;
}

inline APIRET Read(HFILE h, std::string* bytes, ULONG size = 1024) {
  std::string buffer(size, '\0');
  ULONG got = 0;
  APIRET rc = DosRead(h, buffer.data(), size, &got);
  buffer.resize(got);
  if (bytes) *bytes = buffer;
  return rc;
}

// Creates the pipe, listens, and attaches one client that the server has taken.
inline ::testing::AssertionResult Attach(HPIPE* server, HFILE* client) {
  if (APIRET rc = Create(server); rc != NO_ERROR)
    return ::testing::AssertionFailure() << "create: " << rc;
  DosConnectNPipe(*server);
  if (APIRET rc = Open(client); rc != NO_ERROR)
    return ::testing::AssertionFailure() << "open: " << rc;
  if (APIRET rc = DosConnectNPipe(*server); rc != NO_ERROR)
    return ::testing::AssertionFailure() << "connect: " << rc;
  return ::testing::AssertionSuccess();
}

// Reads until something arrives or the other end reports an error; the layer never blocks, so
// the bytes a peer just wrote may need a moment to show up.
inline APIRET ReadSome(HFILE h, std::string* bytes) {
  for (int i = 0; i < 2000; ++i) {
    APIRET rc = Read(h, bytes);
    if (rc != ERROR_NO_DATA) return rc;
    usleep(1000);
  }
  return ERROR_NO_DATA;
}

}  // namespace pipetest
