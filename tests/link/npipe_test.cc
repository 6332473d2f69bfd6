// The endpoint on its own: every link-log sequence and every state change, against a real peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dospipe_end.h"
#include "dospipe_testing.h"
#include "link_fixture.h"
#include "npipe.h"

namespace {

using namespace linktest;
using fmbridge::NPipe;

// The link log as a stream that records each line and lets a test act right after one: the
// endpoint's next call then meets what the test did.
class LogTap {
 public:
  LogTap() {
    stream_ = fopencookie(this, "w", {nullptr, &LogTap::Write, nullptr, nullptr});
    setvbuf(stream_, nullptr, _IONBF, 0);
    fmbridge::debu = stream_;
  }
  ~LogTap() {
    fmbridge::debu = nullptr;
    std::fclose(stream_);
  }
  void After(const std::string& line, std::function<void()> act) {
    trigger_ = line;
    act_ = std::move(act);
  }
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  static ssize_t Write(void* self, const char* data, size_t size) {
    auto* tap = static_cast<LogTap*>(self);
    tap->partial_.append(data, size);
    size_t end;
    while ((end = tap->partial_.find('\n')) != std::string::npos) {
      std::string line = tap->partial_.substr(0, end + 1);
      tap->partial_.erase(0, end + 1);
      tap->lines_.push_back(line);
      if (tap->act_ && line == tap->trigger_) std::exchange(tap->act_, nullptr)();
    }
    return static_cast<ssize_t>(size);
  }
  FILE* stream_;
  std::string partial_;
  std::vector<std::string> lines_;
  std::string trigger_;
  std::function<void()> act_;
};

using Lines = std::vector<std::string>;

std::string Sent(int count) { return kSent + std::to_string(count) + "\n"; }

struct State {
  int isServer, linkUp;
  bool operator==(const State&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "(isServer " << s.isServer << ", linkUp " << s.linkUp << ")";
  }
};

State StateOf(const NPipe& p) { return {p.isServer, p.linkUp}; }

const structLumitunePacket kPresence{};

class Endpoint : public ::testing::Test {
 protected:
  // The server end looks at its files at every call here, so that a test that removes them sees
  // the endpoint's next write meet it.
  Endpoint() { os2::SetNameCheckInterval(std::chrono::milliseconds(0)); }
  ~Endpoint() override { os2::SetNameCheckInterval(os2::kNameCheckInterval); }

  LinkDirs dirs;
  LogTap log;
  NPipe endpoint{kPipeName};

  // The remote controller as the pipe's server, listening.
  HPIPE Serve() {
    HPIPE h = NULLHANDLE;
    EXPECT_EQ(CreateServer(&h), NO_ERROR);
    EXPECT_EQ(DosConnectNPipe(h), ERROR_PIPE_NOT_CONNECTED);
    return h;
  }
  // The endpoint as the server, with the remote controller's client attached and the link up.
  HFILE ServeAClient() {
    endpoint.FirstConnect();
    HFILE client = NULLHANDLE;
    EXPECT_EQ(OpenClient(&client), NO_ERROR);
    endpoint.PipeWrite(&kPresence);
    EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
    log.Take();
    return client;
  }
};

TEST_F(Endpoint, ANewEndpointIsDetached) {
  EXPECT_EQ(StateOf(endpoint), (State{0, 0}));
  EXPECT_EQ(endpoint.connected, 0);
  EXPECT_EQ(endpoint.lastRc, 0u);
  EXPECT_EQ(endpoint.hPipe, NULLHANDLE);
  EXPECT_STREQ(endpoint.pipeName, kPipeName);
  EXPECT_EQ(log.Take(), Lines{}) << "construction makes no call";
}

TEST_F(Endpoint, ALongNameIsCutTo127Characters) {
  std::string name = "\\PIPE\\" + std::string(200, 'Q');
  NPipe p(name.c_str());
  EXPECT_EQ(std::string(p.pipeName), name.substr(0, 127));
}

TEST_F(Endpoint, AttachAsTheClient) {
  HPIPE server = Serve();
  endpoint.FirstConnect();
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [0]\n", kOn + "\n", Sent(9)}));
  EXPECT_EQ(StateOf(endpoint), (State{0, 1}));
  EXPECT_EQ(endpoint.lastRc, 0u);
  std::string got;
  Drain(server, &got);
  EXPECT_EQ(got, std::string(9, '\0')) << "the presence packet";

  // client up, a write succeeds: client up
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(9)});
  EXPECT_EQ(StateOf(endpoint), (State{0, 1}));
  DosClose(server);
}

TEST_F(Endpoint, AttachAsTheClientWhosePresenceWriteFails) {
  HPIPE server = Serve();
  // The remote controller goes between the open and the first write.
  log.After("DosOpen [0]\n", [&] { DosClose(server); });
  endpoint.FirstConnect();
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [0]\n", kOn + "\n", Sent(0), "disconnect 0\n",
                               "DosCreateNPipe [0]\n", "DosConnectNPipe [233]\n", kOff + "\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  // It now serves the pipe itself.
  HFILE client;
  EXPECT_EQ(OpenClient(&client), NO_ERROR);
  DosClose(client);
}

TEST_F(Endpoint, AttachAsTheServer) {
  endpoint.FirstConnect();
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [2]\n", "DosCreateNPipe [0]\n", "DosConnectNPipe [233]\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_TRUE(std::filesystem::exists(dirs.SocketPath()));

  // server waiting, a write fails for want of a client: one line, no change
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(0)});
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_EQ(endpoint.lastRc, ERROR_PIPE_NOT_CONNECTED);

  // server waiting, a write succeeds: server up; that is the only way up
  HFILE client;
  ASSERT_EQ(OpenClient(&client), NO_ERROR);
  ULONG count = 5;
  EXPECT_EQ(endpoint.PipeRead(&count), ERROR_NO_DATA);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(StateOf(endpoint), (State{1, 0})) << "a read changes no state";
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(9)});
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));

  // server up, a write succeeds: server up
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
  DosClose(client);
}

TEST_F(Endpoint, TheServersLinkBreaks) {
  HFILE client = ServeAClient();
  DosClose(client);
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [233]\n",
                               "SConnect 233\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_EQ(endpoint.lastRc, ERROR_PIPE_NOT_CONNECTED);

  // The second failure in a row only logs.
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(0)});

  // The pipe listens again: the next client gets in and the link comes up.
  ASSERT_EQ(OpenClient(&client), NO_ERROR);
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
  DosClose(client);
}

TEST_F(Endpoint, TheClientsLinkBreaks) {
  HPIPE server = Serve();
  endpoint.FirstConnect();
  log.Take();
  DosClose(server);
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosCreateNPipe [0]\n",
                               "DosConnectNPipe [233]\n", kOff + "\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(0)}) << "a server never becomes a client again";
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
}

TEST_F(Endpoint, AClientThatLeftBeforeAnyWriteDoesNotHoldThePipe) {
  endpoint.FirstConnect();
  HFILE client;
  ASSERT_EQ(OpenClient(&client), NO_ERROR);
  DosClose(client);
  log.Take();
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [233]\n",
                               "SConnect 233\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  ASSERT_EQ(OpenClient(&client), NO_ERROR) << "the pipe is free for the next client";
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
  DosClose(client);
}

// A create that failed leaves an end that is neither server nor client: its writes fail and
// change nothing, until an attach as at the start (the link's next beat makes one) succeeds.
TEST_F(Endpoint, ACreateThatFailedLeavesTheEndDetachedUntilItAttachesAgain) {
  // Another server holds the pipe, but will not let this end in as a client.
  HPIPE other;
  ASSERT_EQ(CreateServer(&other), NO_ERROR);
  endpoint.FirstConnect();
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [231]\n", "DosCreateNPipe [231]\n",
                               "DosConnectNPipe [6]\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_TRUE(endpoint.Detached());
  for (int i = 0; i < 3; ++i) endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), Sent(0), Sent(0)}));
  EXPECT_TRUE(endpoint.Detached());
  DosClose(other);
  endpoint.FirstConnect();
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [2]\n", "DosCreateNPipe [0]\n",
                               "DosConnectNPipe [233]\n"}));
  EXPECT_FALSE(endpoint.Detached());
}

TEST_F(Endpoint, ReadsTakeWhatArrivedAndAtMost1024Bytes) {
  HFILE client = ServeAClient();
  std::string bytes;
  for (int i = 0; i < 1100; ++i) bytes += static_cast<char>(i * 7);
  ASSERT_EQ(Send(client, bytes), NO_ERROR);
  ULONG count = 0;
  EXPECT_EQ(endpoint.PipeRead(&count), NO_ERROR);
  EXPECT_EQ(count, 1024u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(endpoint.recvBuf), 1024), bytes.substr(0, 1024));
  EXPECT_EQ(endpoint.PipeRead(&count), NO_ERROR);
  EXPECT_EQ(count, 76u);
  EXPECT_EQ(endpoint.PipeRead(&count), ERROR_NO_DATA);
  EXPECT_EQ(count, 0u);
  DosClose(client);
  EXPECT_EQ(endpoint.PipeRead(&count), ERROR_BROKEN_PIPE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(log.Take(), Lines{}) << "reads are not logged";
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
}

TEST_F(Endpoint, ConnectAsServerAndAsClient) {
  endpoint.FirstConnect();
  log.Take();
  EXPECT_EQ(endpoint.Connect(), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(log.Take(), (Lines{"DosConnectNPipe [233]\n", "SConnect 233\n"}));
  EXPECT_EQ(endpoint.connected, 0);

  NPipe client(kPipeName);
  client.FirstConnect();
  ASSERT_EQ(StateOf(client), (State{0, 1}));
  log.Take();
  EXPECT_EQ(client.Connect(), NO_ERROR);
  EXPECT_EQ(client.connected, 1);
  EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(Endpoint, DestroyingTheServerRemovesThePipe) {
  {
    NPipe server(kPipeName);
    server.FirstConnect();
    ASSERT_TRUE(std::filesystem::exists(dirs.SocketPath()));
    log.Take();
  }
  EXPECT_EQ(log.Take(), Lines{"disconnect 0\n"});
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath()));
  EXPECT_FALSE(std::filesystem::exists(dirs.LockPath()));
}

TEST_F(Endpoint, NoLogNoLines) {
  fmbridge::debu = nullptr;
  endpoint.FirstConnect();
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_EQ(log.Take(), Lines{});
}

// The pipe outlives its directory: the server's next write finds its socket gone, and the
// endpoint's rule for a broken server link listens again, which makes the pipe again. The lines
// are those of any relisten; the handle is the same.
TEST_F(Endpoint, TheServerMakesItsPipeAgainWhenItsDirectoryGoes) {
  endpoint.FirstConnect();
  HPIPE handle = endpoint.hPipe;
  log.Take();
  std::filesystem::remove_all(dirs.PipeDir());
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [233]\n",
                               "SConnect 233\n"}));
  EXPECT_EQ(StateOf(endpoint), (State{1, 0}));
  EXPECT_EQ(endpoint.hPipe, handle);
  EXPECT_TRUE(std::filesystem::exists(dirs.SocketPath()));
  HFILE client;
  ASSERT_EQ(OpenClient(&client), NO_ERROR);
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(9)});
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
  DosClose(client);
}

// While the directory was gone, a remote came and served the pipe itself: the endpoint, finding
// the pipe served by another end, joins it as a client, as it would at its attach.
TEST_F(Endpoint, AServerWhosePipeAnotherEndNowServesJoinsIt) {
  endpoint.FirstConnect();
  log.Take();
  std::filesystem::remove_all(dirs.PipeDir());
  HPIPE remote = Serve();
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [231]\n",
                               "SConnect 231\n", "DosOpen [0]\n", kOn + "\n", Sent(9)}));
  EXPECT_EQ(StateOf(endpoint), (State{0, 1}));
  ASSERT_EQ(DosConnectNPipe(remote), NO_ERROR);
  std::string got;
  EXPECT_EQ(Drain(remote, &got), ERROR_NO_DATA);
  EXPECT_EQ(got, std::string(9, '\0')) << "its presence record";
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), Lines{Sent(9)});
  EXPECT_TRUE(std::filesystem::exists(dirs.SocketPath())) << "the remote's socket stays";
  DosClose(remote);
}

// A refused pipe directory is named on standard error with the reason, once per endpoint (once
// per start of the link), whether found at the attach or when the pipe is made again.
TEST_F(Endpoint, ARefusedDirectoryIsNamedOnceOnStandardError) {
  std::filesystem::create_directory(dirs.PipeDir());
  std::filesystem::permissions(dirs.PipeDir(), std::filesystem::perms::all);
  const std::string line = "fmbridge: pipe directory " + dirs.PipeDir().string() +
                           " refused: open to group and others (mode 0777)\n";
  testing::internal::CaptureStderr();
  endpoint.FirstConnect();
  for (int i = 0; i < 3; ++i) endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(log.Take(), (Lines{"DosOpen [5]\n", "DosCreateNPipe [5]\n", "DosConnectNPipe [6]\n",
                               Sent(0), Sent(0), Sent(0)}));

  testing::internal::CaptureStderr();
  NPipe next(kPipeName);
  next.FirstConnect();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << "the next start says it again";
}

// A directory that comes back refused: named once on standard error, logged once in the link
// log while it stays so, and the pipe made again once it goes.
TEST_F(Endpoint, ADirectoryThatComesBackRefusedIsNamedOnce) {
  endpoint.FirstConnect();
  log.Take();
  std::filesystem::remove_all(dirs.PipeDir());
  std::filesystem::path elsewhere = dirs.Root() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, dirs.PipeDir());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fmbridge: pipe directory " + dirs.PipeDir().string() + " refused: a symbolic link\n");
  // Every cycle tries again, but says it once: until the outcome changes nothing more is logged.
  EXPECT_EQ(log.Take(),
            (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [5]\n", "SConnect 5\n"}));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  std::filesystem::remove(dirs.PipeDir());
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(log.Take(), (Lines{Sent(0), "disconnect 0\n", "DosConnectNPipe [233]\n",
                               "SConnect 233\n"}));
  HFILE client;
  ASSERT_EQ(OpenClient(&client), NO_ERROR);
  endpoint.PipeWrite(&kPresence);
  EXPECT_EQ(StateOf(endpoint), (State{1, 1}));
  DosClose(client);
}

}  // namespace
