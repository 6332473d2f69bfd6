// What the link's tests share: a private working and pipe directory, the recording bus, a tap on
// standard output, and waiting for what a thread will do.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dospipe.h"
#include "fakebus.h"
#include "record_peer.h"
#include "stdout_tap.h"
#include "wait_for.h"
#include "testutil.h"
#include "this_process.h"
#include "tvplugin.h"

namespace linktest {

using lumitune::kPipeName;

// The link log's Russian words in code page 866.
inline const std::string kSent = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: ";
inline const std::string kOn = "\xA2\xAA\xAB";
inline const std::string kOff = "\xA2\xEB\xAA\xAB";

using testutil::CreateServer;
using testutil::Drain;
using testutil::OpenClient;
using testutil::Record;
using testutil::Send;
using testutil::ThreadCount;
using testutil::ReadFile;

using testutil::WaitFor;
using testutil::StdoutTap;

// ---- a fresh working directory and pipe directory per test ----

class LinkDirs : public testutil::TempPipeCwd {
 public:
  const std::filesystem::path& Root() const { return Path(); }
  std::filesystem::path SocketPath() const { return PipeDir() / "BROOKTREE"; }
  std::filesystem::path LockPath() const { return PipeDir() / "BROOKTREE.lock"; }
  std::string PipeLog() const { return ReadFile(Root() / "pipe.log"); }
  std::string TunerLog() const { return ReadFile(Root() / "kavtun.log"); }
};

}  // namespace linktest
