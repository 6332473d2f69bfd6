// For the test binaries that link the FM module's own objects: they cannot load it afresh, so
// every test starts from the state a fresh load leaves, the link ended, the globals zero and the
// recording bus empty. The link's pipe lives in a directory of the process's own, and the link
// ends (PLDONE) before the process does, as a host ends it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fakebus.h"
#include "fmbridge.h"
#include "tvplugin.h"
#include "vidora_pipe_home.h"

namespace {

void ResetModule() {
  PLDONE();
  fmbridge::Pl = PLCALLS{};
  fmbridge::i2c_addr = 0;
  fmbridge::Inited = 0;
  fmbridge::mute = 0;
  fmbridge::control = 0;
  fmbridge::band = 0;
  fmbridge::N = 0;
  fakebus::Reset();
}

class FreshModule : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetModule(); }
};

class PrivateLink : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/fmbridge-test-pipes-XXXXXX";  // mkdtemp makes it 0700, as pipes need
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv(lumitune::kPipeDirectoryVariable, dir, 1);
  }
  void TearDown() override {
    PLDONE();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateLink);
const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModule);
  return true;
}();

}  // namespace
