// host_run.h - the built vidora-host as the tests run it, through the one process runner.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "testutil.h"

#ifndef HOST_BIN
#error "HOST_BIN must name the vidora-host binary"
#endif

namespace hosttest {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::LinesStarting;
using testutil::TempDir;

// The host with `args` in `cwd`; its standard input a pipe unless the test asks for a terminal.
inline testutil::Command HostCommand(std::vector<std::string> args, std::filesystem::path cwd,
                                     testutil::Input input = testutil::Input::kPipe) {
  return {HOST_BIN, std::move(args), std::move(cwd), input};
}

// Runs the host with `input` on a pipe that is then closed; returns when it has ended.
inline Finished RunHost(std::vector<std::string> args, std::filesystem::path cwd,
                        std::string_view input = {}, std::chrono::milliseconds timeout = 10s) {
  return testutil::Run(HostCommand(std::move(args), std::move(cwd)), input, timeout);
}

}  // namespace hosttest
