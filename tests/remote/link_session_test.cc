// fmremote's link session against a peer driven by the test: its waits end on the pipe (a record,
// a module joining, a pipe being served), and a packet counts as taken only once the peer has
// read it and answered.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "link_session.h"
#include "lumitune_pipe.h"
#include "testutil.h"

namespace fmremote {
namespace {

using namespace std::chrono_literals;

// Generous: a wait that must end is given this long, and the test only asks that it ended.
constexpr auto kLong = 20s;

const lumitune::RecordBytes kPresence = lumitune::EncodeRecord(lumitune::kOnline, 0.0);

APIRET WriteRecord(HFILE h, const lumitune::RecordBytes& record) {
  ULONG written = 0;
  return DosWrite(h, record.data(), record.size(), &written);
}

class Session : public ::testing::Test {
 protected:
  // The test serves the pipe and `session` joins it as its client, taken by the test's end.
  static void JoinServedPipe(HPIPE* peer, LinkSession& session) {
    ASSERT_EQ(lumitune::CreateServerEnd(lumitune::kPipeName, peer), NO_ERROR);
    DosConnectNPipe(*peer);
    ASSERT_EQ(session.TryAttach(), AttachState::Linked);
    ASSERT_EQ(DosConnectNPipe(*peer), NO_ERROR);
  }

  testutil::TempPipeCwd dir_;
};

// Joined to a pipe the test serves: Await sleeps until the peer writes, whatever the deadline.
TEST_F(Session, AwaitEndsWhenThePeerWrites) {
  HPIPE peer = NULLHANDLE;
  LinkSession session;
  ASSERT_NO_FATAL_FAILURE(JoinServedPipe(&peer, session));

  Clock::time_point deadline = Clock::now() + kLong;
  auto writer = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    return WriteRecord(peer, kPresence);
  });
  session.Await(deadline);
  EXPECT_LT(Clock::now(), deadline) << "woken by the record, not by the deadline";
  ASSERT_EQ(writer.get(), NO_ERROR);
  session.Receive();
  EXPECT_EQ(session.PresenceSeen(), 1);
  DosClose(peer);
}

// Serving: a module joining ends the wait.
TEST_F(Session, AwaitEndsWhenTheModuleJoinsOurPipe) {
  LinkSession session(lumitune::kPipeName, Clock::duration::zero());
  ASSERT_EQ(session.TryAttach(), AttachState::Waiting);
  Clock::time_point deadline = Clock::now() + kLong;
  HFILE module = NULLHANDLE;
  auto joiner = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    return lumitune::OpenClientEnd(lumitune::kPipeName, &module);
  });
  session.Await(deadline);
  EXPECT_LT(Clock::now(), deadline);
  ASSERT_EQ(joiner.get(), NO_ERROR);
  EXPECT_EQ(session.TryAttach(), AttachState::Linked);
  DosClose(module);
}

// No pipe yet: a server beginning to listen ends the wait, and the next attempt joins it.
TEST_F(Session, AwaitEndsWhenThePipeIsServed) {
  LinkSession session(lumitune::kPipeName, kLong);
  ASSERT_EQ(session.TryAttach(), AttachState::Looking);
  HPIPE peer = NULLHANDLE;
  auto server = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    APIRET rc = lumitune::CreateServerEnd(lumitune::kPipeName, &peer);
    DosConnectNPipe(peer);
    return rc;
  });
  Clock::time_point deadline = Clock::now() + kLong;
  AttachState state = AttachBy(session, deadline);
  EXPECT_EQ(state, AttachState::Linked) << "joined once served, long before the grace ran out";
  EXPECT_EQ(session.role(), Role::Client);
  ASSERT_EQ(server.get(), NO_ERROR);
  DosClose(peer);
}

// Taken means read by a peer that answers: neither the read alone nor a record alone will do.
TEST_F(Session, APacketCountsAsTakenOnceReadAndAnswered) {
  HPIPE peer = NULLHANDLE;
  LinkSession session;
  ASSERT_NO_FATAL_FAILURE(JoinServedPipe(&peer, session));
  EXPECT_FALSE(session.SendConfirmed()) << "nothing sent";

  ASSERT_EQ(session.Send(lumitune::kTune, 101.7), SendResult::Sent);
  ASSERT_EQ(WriteRecord(peer, kPresence), NO_ERROR);
  ASSERT_TRUE(ReceiveUntil(session, Clock::now() + kLong,
                           [](LinkSession& s) { return s.PresenceSeen() > 0; }));
  EXPECT_FALSE(session.SendConfirmed()) << "answered, but the packet is still unread";

  unsigned char got[64];
  ULONG count = 0;
  ASSERT_EQ(DosRead(peer, got, sizeof got, &count), NO_ERROR);
  EXPECT_EQ(count, 9u);
  EXPECT_TRUE(session.SendConfirmed()) << "read, and a record came after the packet";

  ASSERT_EQ(session.Send(lumitune::kTune, 99.5), SendResult::Sent);
  ASSERT_EQ(DosRead(peer, got, sizeof got, &count), NO_ERROR);
  EXPECT_FALSE(session.SendConfirmed()) << "read, but no record since";
  ASSERT_EQ(WriteRecord(peer, kPresence), NO_ERROR);
  EXPECT_TRUE(ReceiveUntil(session, Clock::now() + kLong,
                           [](LinkSession& s) { return s.SendConfirmed(); }));
  DosClose(peer);
}

}  // namespace
}  // namespace fmremote
