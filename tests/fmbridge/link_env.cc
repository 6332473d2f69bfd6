// Every PLINIT starts the link: give each test process a pipe directory of its own, and end the
// link (PLDONE) before the process exits, as a host does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tvplugin.h"

namespace {

class PrivateLink : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/fmbridge-test-pipes-XXXXXX";  // mkdtemp makes it 0700, as pipes need
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("VIDORA_PIPE_DIR", dir, 1);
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

}  // namespace
