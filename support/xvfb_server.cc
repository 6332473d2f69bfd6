// xvfb_server.cc - starting Xvfb with -displayfd and stopping it by pid (end_child.h).
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "end_child.h"

namespace xtest {
namespace {

constexpr int kStartTimeoutMs = 15000;

[[noreturn]] void ExecXvfb(int displayFd, pid_t parent, const std::string& screen) {
  // A test that dies without unwinding (Xlib's default handlers exit) must not leave it running.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  const int nullFd = ::open("/dev/null", O_RDWR);
  if (nullFd >= 0) {
    ::dup2(nullFd, STDIN_FILENO);
    ::dup2(nullFd, STDOUT_FILENO);
    ::dup2(nullFd, STDERR_FILENO);
  }
  const std::string fdText = std::to_string(displayFd);
  // -noreset: by default the server resets when its last client leaves, and a client that
  // connects during the reset has its connection reset or never answered.
  ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
  ::_exit(127);
}

// Reads the display number Xvfb writes, one line, once it is ready for clients.
std::string ReadDisplayNumber(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  text.erase(text.find('\n'));
  return text;
}

// The display's number, or -1 for what is not one.
int DisplayNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(text.c_str());
}

}  // namespace

XvfbServer::XvfbServer(pid_t pid, const std::string& number)
    : pid_(pid), display_(DisplayNumber(number)), displayName_(":" + number) {}

std::unique_ptr<XvfbServer> XvfbServer::start(const Screen& screen, std::string& error) {
  const std::string screenText = std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                                  "x" + std::to_string(kDepth);
  int fds[2];
  if (::pipe(fds) != 0) {
    error = "pipe failed";
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error = "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ExecXvfb(fds[1], parent, screenText);
  }
  ::close(fds[1]);
  const std::string number = ReadDisplayNumber(fds[0]);
  ::close(fds[0]);
  std::unique_ptr<XvfbServer> server(new XvfbServer(pid, number));
  if (number.empty()) {
    error = "Xvfb did not start (is the xvfb package installed?)";
    return nullptr;  // the destructor stops and reaps it
  }
  return server;
}

XvfbServer::~XvfbServer() { EndAbruptly(); }

// SIGTERM first: the clients see the same end of their connections either way, but a server
// that takes it removes its lock file itself. One that misses it (a signal that comes as it is
// about to sleep can wait for an event that never comes) is killed after the grace, and its lock
// and socket are removed here: a stale /tmp/.X<n>-lock makes the next servers that start side
// by side race to clear it, and two of them can end up serving the same display number.
void XvfbServer::EndAbruptly() {
  if (pid_ <= 0) return;
  testutil::EndSteps steps;
  if (display_ >= 0) steps.leftBehind = testutil::XServerFiles(display_);
  testutil::EndChild(pid_, "Xvfb " + displayName_, steps);
  pid_ = -1;
}

ScopedDisplayEnv::ScopedDisplayEnv(const char* value) {
  const char* old = std::getenv("DISPLAY");
  hadValue_ = old != nullptr;
  if (hadValue_) oldValue_ = old;
  if (value != nullptr)
    ::setenv("DISPLAY", value, 1);
  else
    ::unsetenv("DISPLAY");
}

ScopedDisplayEnv::~ScopedDisplayEnv() {
  if (hadValue_)
    ::setenv("DISPLAY", oldValue_.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

}  // namespace xtest
