// The server end's states, driven by the calls that change them: every change an end may make is
// made by a call, and every change it may not make is tried (a client waiting as the listener
// goes, a connected end whose files or client go, a lost name with a client at it) and is never
// made. Each call's change is read from the end itself, before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "dospipe_end.h"
#include "dospipe_handles.h"
#include "dospipe_testing.h"
#include "pipe_fixture.h"
#include "vidora_pipe_home.h"

namespace {

using namespace pipetest;
using os2::PipeState;
namespace fs = std::filesystem;

const PipeState kStates[] = {PipeState::kIdle, PipeState::kListening, PipeState::kConnected,
                             PipeState::kNameLost};

std::string Name(PipeState state) { return os2::PipeStateName(state); }

// The pipe directory inside a parent the test can take away, so that the name cannot be made
// until the parent is back.
class PipeStates : public PipeDirTest {
 protected:
  void SetUp() override {
    PipeDirTest::SetUp();
    fs::create_directory(Runtime());
    setenv(lumitune::kPipeDirectoryVariable, PipeDir().c_str(), 1);
  }
  void TearDown() override {
    CloseBoth();
    PipeDirTest::TearDown();
  }

  fs::path Runtime() const { return Parent() / "run"; }
  fs::path PipeDir() const { return Runtime() / "pipes"; }

  // A new server end, as DosCreateNPipe leaves it.
  void Fresh() {
    CloseBoth();
    fs::create_directories(Runtime());
    ASSERT_EQ(Create(&server_), NO_ERROR);
    state_ = Now();
    EXPECT_EQ(Name(state_), Name(PipeState::kIdle)) << "a new end";
  }

  // Runs `call`, and expects the end to stand at `expected` after it.
  template <typename Call>
  void Step(const char* what, Call call, PipeState expected) {
    call();
    PipeState now = Now();
    seen_.insert({state_, now});
    EXPECT_EQ(Name(now), Name(expected)) << what << ", from " << Name(state_);
    state_ = now;
  }

  void ClientJoins() { ASSERT_EQ(Open(&client_), NO_ERROR) << "a client reaches the listener"; }
  void ClientGoes() {
    DosClose(client_);
    client_ = NULLHANDLE;
  }
  APIRET ServerRead() {
    std::string bytes;
    return Read(server_, &bytes);
  }

  std::set<std::pair<PipeState, PipeState>> seen_;
  HPIPE server_ = NULLHANDLE;
  HFILE client_ = NULLHANDLE;

 private:
  PipeState Now() {
    std::shared_ptr<os2::PipeEnd> end = os2::FindPipeEnd(server_);
    base::MutexLock hold(end->Lock());
    return end->AsServer()->State();
  }
  void CloseBoth() {
    if (client_ != NULLHANDLE) DosClose(client_);
    if (server_ != NULLHANDLE) DosClose(server_);
    client_ = server_ = NULLHANDLE;
  }
  PipeState state_ = PipeState::kIdle;
};

TEST_F(PipeStates, EachChangeAllowedIsMadeByItsCallAndNoOtherIsMade) {
  using S = PipeState;
  auto connect = [&] { DosConnectNPipe(server_); };
  auto disconnect = [&] { EXPECT_EQ(DosDisConnectNPipe(server_), NO_ERROR); };
  auto read = [&] { ServerRead(); };

  // A client's whole life on the end.
  Fresh();
  Step("disconnect", disconnect, S::kIdle);
  Step("connect", [&] { EXPECT_EQ(DosConnectNPipe(server_), ERROR_PIPE_NOT_CONNECTED); },
       S::kListening);
  Step("connect, nobody waiting", connect, S::kListening);
  Step("a client arrives", [&] { ClientJoins(); }, S::kListening);
  Step("connect takes it", [&] { EXPECT_EQ(DosConnectNPipe(server_), NO_ERROR); }, S::kConnected);
  Step("bytes both ways",
       [&] {
         EXPECT_EQ(Write(client_, std::string(9, '\0')), NO_ERROR);
         std::string got;
         EXPECT_EQ(ReadSome(server_, &got), NO_ERROR);
       },
       S::kConnected);
  Step("its files removed, then a read and a write",
       [&] {
         fs::remove_all(PipeDir());
         ServerRead();
         EXPECT_EQ(Write(server_, std::string(9, '\0')), NO_ERROR);
       },
       S::kConnected);
  Step("connect while connected", [&] { EXPECT_EQ(DosConnectNPipe(server_), NO_ERROR); },
       S::kConnected);
  Step("the client goes, then a read and a connect",
       [&] {
         ClientGoes();
         EXPECT_EQ(ServerRead(), ERROR_BROKEN_PIPE);
         EXPECT_EQ(DosConnectNPipe(server_), ERROR_BROKEN_PIPE);
       },
       S::kConnected);
  Step("disconnect", disconnect, S::kIdle);
  Step("connect makes the files again", connect, S::kListening);

  // A client waiting as the listener goes is never taken.
  Fresh();
  Step("connect, then a client arrives", [&] {
    connect();
    ClientJoins();
  }, S::kListening);
  Step("disconnect", disconnect, S::kIdle);
  Step("a read", [&] { EXPECT_EQ(ServerRead(), ERROR_PIPE_NOT_CONNECTED); }, S::kIdle);

  // The name lost while listening, with a client waiting at it; made again once it can be.
  Fresh();
  Step("connect, then a client arrives", [&] {
    connect();
    ClientJoins();
  }, S::kListening);
  Step("its socket removed, then a read",
       [&] {
         fs::remove(PipeDir() / "BROOKTREE");
         EXPECT_EQ(ServerRead(), ERROR_BROKEN_PIPE);
       },
       S::kNameLost);
  Step("a read", [&] { EXPECT_EQ(ServerRead(), ERROR_BROKEN_PIPE); }, S::kNameLost);
  Step("the directory's parent gone, then a connect",
       [&] {
         fs::remove_all(Runtime());
         EXPECT_EQ(DosConnectNPipe(server_), ERROR_PATH_NOT_FOUND);
       },
       S::kNameLost);
  Step("the parent back, then a connect",
       [&] {
         fs::create_directory(Runtime());
         EXPECT_EQ(DosConnectNPipe(server_), ERROR_PIPE_NOT_CONNECTED);
       },
       S::kListening);
  Step("a read: the client at the lost name was not kept", read, S::kListening);

  // A lost name given up.
  Fresh();
  Step("connect, then the directory removed and a read",
       [&] {
         connect();
         fs::remove_all(PipeDir());
         ServerRead();
       },
       S::kNameLost);
  Step("disconnect", disconnect, S::kIdle);

  // A name that cannot be made at the first connect.
  Fresh();
  Step("the directory's parent gone, then a connect",
       [&] {
         fs::remove_all(Runtime());
         EXPECT_EQ(DosConnectNPipe(server_), ERROR_PATH_NOT_FOUND);
       },
       S::kNameLost);

  // Every change allowed was made above, and none of the others.
  for (S from : kStates) {
    for (S to : kStates) {
      EXPECT_EQ(seen_.count({from, to}) == 1, os2::PipeStateChangeAllowed(from, to))
          << Name(from) << " -> " << Name(to);
    }
  }
}

}  // namespace
