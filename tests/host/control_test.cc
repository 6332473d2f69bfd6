// The host's control channel: a real Unix socket served from a real event loop, the sound loop
// behind it on alsa-lib's plug-ins; who may ask; and the built host's own channel beside the
// pipe, with and without a sound loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "control_socket.h"
#include "event_loop.h"
#include "host_run.h"
#include "sound_control.h"
#include "sound_fixture.h"
#include "sound_loop.h"
#include "test_paths.h"
#include "unprivileged.h"
#include "wait_for.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;
using vhost::ControlSocket;

// One request on a fresh connection; the reply without its line feed, "" when closed
// unanswered, "connect: ..." when the socket would not take the connection.
std::string Ask(const std::string& path, const std::string& request) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::string why = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return why;
  }
  std::string reply;
  // MSG_NOSIGNAL: a channel that closes on a refused peer before it writes is no SIGPIPE.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) reply.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

// The channel at `path`, answered by `answer` on this thread's loop while `client` asks from a
// thread of its own; the loop ends when the client is done.
void Serve(const std::string& path, ControlSocket::Answer answer,
           const std::function<void()>& client) {
  vhost::EventLoop loop;  // outlives the channel, which unwatches its descriptors from it
  std::string error;
  auto control = ControlSocket::Listen(path, error);
  ASSERT_TRUE(control) << error;
  control->Attach(loop, std::move(answer));
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  loop.Watch(done[0], [&loop] { loop.Stop(); });
  std::thread asker([&] {
    client();
    ::close(done[1]);
  });
  loop.Run();
  asker.join();
  ::close(done[0]);
}

struct Exchange {
  std::string request, reply;
};

TEST(ControlChannel, VolumeIsSetAndReadBackThroughTheSoundLoop) {
  TempDir dir;
  soundtest::UsePrivateConfig(dir.Path());
  soundtest::WriteSamples(dir.Path() / "in.raw", soundtest::Tone<int16_t>(4800));
  std::string error;
  auto sound = vhost::SoundLoop::Open({"tone:" + (dir.Path() / "in.raw").string(), "silent"}, error);
  ASSERT_TRUE(sound) << error;
  const std::vector<Exchange> table{
      {"volume\n", "volume 1.000"},       {"volume 0.25\n", "volume 0.250"},
      {"volume\n", "volume 0.250"},       {"volume 7\n", "volume 1.000"},
      {"volume -1\n", "volume 0.000"},    {"volume half\n", "error volume takes a number from 0 to 1"},
      {"volume 0.5x\n", "error volume takes a number from 0 to 1"},
      {"volume nan\n", "error volume takes a number from 0 to 1"},
      {"balance 1\n", "error unknown request"},
      {std::string(300, 'v'), "error request too long"},
  };
  const std::string path = (dir.Path() / "control").string();
  std::vector<std::string> replies;
  Serve(path, [&](const std::string& r) { return vhost::AnswerControl(r, sound.get()); }, [&] {
    for (const Exchange& e : table) replies.push_back(Ask(path, e.request));
  });
  ASSERT_EQ(replies.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(replies[i], table[i].reply) << table[i].request;
  EXPECT_EQ(sound->Volume(), 0.0);
}

TEST(ControlChannel, WithoutASoundLoopEveryVolumeRequestIsAnError) {
  TempDir dir;
  const std::string path = (dir.Path() / "control").string();
  std::vector<std::string> replies;
  Serve(path, [](const std::string& r) { return vhost::AnswerControl(r, nullptr); }, [&] {
    replies.push_back(Ask(path, "volume\n"));
    replies.push_back(Ask(path, "volume 0.5\n"));
  });
  for (const std::string& reply : replies)
    EXPECT_EQ(reply, "error no sound loop: vidora-host runs without --audio");
}

// Mode 0600; and even where the mode would let another user in, the peer's uid keeps them out.
TEST(ControlChannel, OnlyItsOwnUserIsAnswered) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = (dir.Path() / "control").string();
  std::string asOther;
  const uid_t other = testutil::UnprivilegedUid();
  const std::string expected = other == ::geteuid() ? "answered" : "";  // as a user: themselves
  Serve(path, [](const std::string&) { return std::string("answered"); }, [&] {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Ask(path, "x\n"), "answered");
    ::chmod(path.c_str(), 0666);
    asOther = testutil::AsUnprivileged([&] {
      std::string reply = Ask(path, "x\n");
      return reply == expected ? "" : "got '" + reply + "'";
    }, other);
  });
  EXPECT_EQ(asOther, "");
}

TEST(ControlChannel, SilentPeersBeyondTheBoundMakeRoomAndTheSocketGoesAtTheEnd) {
  TempDir dir;
  const std::string path = (dir.Path() / "control").string();
  std::string late;
  Serve(path, [](const std::string&) { return std::string("answered"); }, [&] {
    std::vector<int> silent;
    for (size_t i = 0; i < 2 * ControlSocket::kMostPeers; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        silent.push_back(fd);
      else
        ::close(fd);
    }
    late = Ask(path, "x\n");
    for (int fd : silent) ::close(fd);
  });
  EXPECT_EQ(late, "answered");
  EXPECT_FALSE(fs::exists(path));
}

// The built host: its channel is `<socket>.control.<pid>` in the pipe directory, there while it
// runs and gone when it ends; with --audio the volume is the loop's.
TEST(ControlChannel, TheHostServesItBesideThePipe) {
  TempDir dir;
  soundtest::UsePrivateConfig(dir.Path());
  soundtest::WriteSamples(dir.Path() / "in.raw", soundtest::Tone<int16_t>(4800));
  fs::path pipes = dir.Path() / "pipes";
  fs::create_directory(pipes, dir.Path());
  fs::permissions(pipes, fs::perms::owner_all);
  for (bool withSound : {false, true}) {
    std::vector<std::string> args{"--plugin", kProbeA, "--keys", ""};
    if (withSound) {
      args.insert(args.end(), {"--audio", "tone:" + (dir.Path() / "in.raw").string(),
                               "--audio-out", "silent"});
    }
    testutil::Command command = HostCommand(args, dir.Path());
    command.env.emplace_back("VIDORA_PIPE_DIR", pipes.string());
    testutil::Process host(command);
    const std::string path = (pipes / ("BROOKTREE.control." + std::to_string(host.Pid()))).string();
    ASSERT_TRUE(testutil::WaitFor([&] { return fs::exists(path); }, 10s)) << host.Err();
    const fs::path record = pipes / ("BROOKTREE.tuner." + std::to_string(host.Pid()));
    auto recordHas = [&](const std::string& line) {
      return testutil::WaitFor([&] {
        return ("\n" + testutil::ReadFile(record)).find("\n" + line + "\n") != std::string::npos;
      }, 10s);
    };
    if (withSound) {
      // The record says the loop's state and gain from the start, and each new gain.
      EXPECT_TRUE(recordHas("volume 1.000")) << testutil::ReadFile(record);
      EXPECT_TRUE(recordHas("audio on tone:" + (dir.Path() / "in.raw").string() + " -> silent"));
      EXPECT_EQ(Ask(path, "volume 0.4\n"), "volume 0.400");
      EXPECT_EQ(Ask(path, "volume\n"), "volume 0.400");
      EXPECT_TRUE(recordHas("volume 0.400")) << testutil::ReadFile(record);
    } else {
      EXPECT_EQ(Ask(path, "volume 0.4\n"), "error no sound loop: vidora-host runs without --audio");
    }
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait().ExitStatus(), 0);
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
}  // namespace hosttest
