// x_server_test.h - a test fixture with its own Xvfb, $DISPLAY pointing at it, and a client of
// the test's own. A missing Xvfb fails the test: nothing here is skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "x_client.h"
#include "xvfb_server.h"

namespace xtest {

class XServerTest : public ::testing::Test {
 protected:
  static constexpr int kScreenHeight = XvfbServer::kHeight;

  void SetUp() override {
    std::string error;
    server_ = XvfbServer::start(error);
    ASSERT_NE(server_, nullptr) << error;
    env_ = std::make_unique<ScopedDisplayEnv>(server_->DisplayName().c_str());
    client_ = XClient::open(server_->DisplayName());
    ASSERT_NE(client_, nullptr) << "cannot connect to " << server_->DisplayName();
  }

  void TearDown() override {
    client_.reset();
    env_.reset();
    server_.reset();
  }

  XClient& x() { return *client_; }

  // The X box of a PM rectangle whose lower-left corner is (left, bottom) on the desktop.
  static XBox XBoxAtPm(int left, int bottom, unsigned width, unsigned height) {
    return XBox{left, kScreenHeight - bottom - static_cast<int>(height), width, height};
  }

  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<ScopedDisplayEnv> env_;
  std::unique_ptr<XClient> client_;
};

}  // namespace xtest
