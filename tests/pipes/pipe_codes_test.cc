// Return codes of the pipe calls, with real sockets between a server end and client ends.
#include <gtest/gtest.h>

#include <future>

#include "pipe_fixture.h"

namespace {

using namespace pipetest;
using PipeCodes = PipeDirTest;

// Drives the pipe calls from both ends within one process and checks the return code of each step,
// along with the handles, counts and bytes that come back. A server end is created, starts
// listening at its first DosConnectNPipe, takes a client, and after that client has gone needs
// DosDisConnectNPipe and another DosConnectNPipe before the next can open. The tests walk through
// that cycle, then cover closing, naming, unsupported modes and bad handles. Calls report a state
// such as "no data" or "not connected" instead of waiting, so the order of the calls decides the
// expected code.
const std::string kRecord("\x02\x33\x33\x33\x33\x33\x6d\x59\x40", 9);

TEST_F(PipeCodes, ServerWithoutClientNeverWaits) {
  HPIPE server = NULLHANDLE;
  ASSERT_EQ(Create(&server), NO_ERROR);
  EXPECT_NE(server, NULLHANDLE);
  // Created but not yet listening: the pipe exists and is busy.
  HFILE client = 7;
  EXPECT_EQ(Open(&client), ERROR_PIPE_BUSY);
  EXPECT_EQ(client, NULLHANDLE);

  // The first call starts the listening and the second finds it already under way; both report
  // that no client is there yet.
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  // Filled beforehand, like count below, so that a failed call that left old contents in place
  // would be noticed.
  std::string bytes = "x";
  EXPECT_EQ(Read(server, &bytes), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(bytes, "");
  ULONG count = 99;
  EXPECT_EQ(Write(server, kRecord, &count), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(count, 0u);

  // Still listening after all that: a client gets in.
  EXPECT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(DosClose(client), NO_ERROR);
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

TEST_F(PipeCodes, BytesBothWaysAndNothingToRead) {
  HPIPE server;
  HFILE client;
  ASSERT_EQ(Create(&server), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  ULONG action = 0;
  // Calls DosOpen directly because this test also checks the action it reports.
  ASSERT_EQ(DosOpen(kName, &client, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(action, FILE_EXISTED);

  // The client may write before the server has taken it.
  ULONG count = 0;
  EXPECT_EQ(Write(client, kRecord, &count), NO_ERROR);
  EXPECT_EQ(count, 9u);
  std::string got;
  // An open connection with nothing sent yet gives ERROR_NO_DATA, which is distinct from the
  // broken-pipe code of a lost peer.
  EXPECT_EQ(Read(client, &got), ERROR_NO_DATA);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR) << "connected stays connected";
  EXPECT_EQ(Read(server, &got), NO_ERROR);
  EXPECT_EQ(got, kRecord);
  EXPECT_EQ(Read(server, &got), ERROR_NO_DATA);

  // Nine zero bytes must arrive as nine bytes: a zero is data here, not the end of a string.
  EXPECT_EQ(Write(server, std::string(9, '\0'), &count), NO_ERROR);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(ReadSome(client, &got), NO_ERROR);
  EXPECT_EQ(got, std::string(9, '\0'));

  // A read takes at most what it is asked for.
  ASSERT_EQ(Write(client, std::string(20, 'a')), NO_ERROR);
  // The pipe is a byte stream: of the 20 bytes written at once, this read takes 8 and the next
  // gets the remaining 12, though it asks for 1024.
  EXPECT_EQ(Read(server, &got, 8), NO_ERROR);
  EXPECT_EQ(got, std::string(8, 'a'));
  EXPECT_EQ(Read(server, &got, 1024), NO_ERROR);
  EXPECT_EQ(got, std::string(12, 'a'));
  DosClose(client);
  DosClose(server);
}

// A buffer of 4096 bytes holds 4096 bytes, however small the writes that fill it: a remote
// that sends one record per key press must not lose the ninth before the module's next read.
TEST_F(PipeCodes, EachEndHoldsItsBufferSizeInRecordsUnread) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  // Both directions are filled before either is read, so neither may borrow room from the other.
  for (HFILE writer : {server, client}) {
    // 4096 / 9 is 455 whole records, or 4095 bytes; one more record would pass the buffer size.
    for (int i = 0; i < 4096 / 9; ++i) {
      ULONG count = 0;
      ASSERT_EQ(Write(writer, kRecord, &count), NO_ERROR);
      ASSERT_EQ(count, 9u) << "record " << i << " from the " << (writer == server ? "server" : "client");
    }
  }
  std::string got;
  // A single read asking for 8192 must return the whole 4095-byte backlog. Only the server's
  // direction is read back; for the client's, the write counts are the check.
  ASSERT_EQ(Read(client, &got, 8192), NO_ERROR);
  EXPECT_EQ(got.size(), 4096u / 9 * 9);
  DosClose(client);
  DosClose(server);
}

TEST_F(PipeCodes, ReadsAndWritesTakeAWaitingClient) {
  HPIPE server;
  HFILE client;
  ASSERT_EQ(Create(&server), NO_ERROR);
  DosConnectNPipe(server);
  ASSERT_EQ(Open(&client), NO_ERROR);
  std::string got;
  // ERROR_NO_DATA instead of ERROR_PIPE_NOT_CONNECTED shows that the client was attached without
  // another DosConnectNPipe.
  EXPECT_EQ(Read(server, &got), ERROR_NO_DATA) << "the read took the client";
  EXPECT_EQ(Write(server, kRecord), NO_ERROR);
  EXPECT_EQ(ReadSome(client, &got), NO_ERROR);
  EXPECT_EQ(got, kRecord);

  // The write needs a pipe of its own, since the first pipe's client has already been taken by the
  // read.
  HFILE second;
  ASSERT_EQ(Create(&second, "\\PIPE\\OTHER"), NO_ERROR);
  DosConnectNPipe(second);
  HFILE other;
  ASSERT_EQ(Open(&other, "\\PIPE\\OTHER"), NO_ERROR);
  ULONG count = 0;
  EXPECT_EQ(Write(second, kRecord, &count), NO_ERROR) << "the write took the client";
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(ReadSome(other, &got), NO_ERROR);
  for (HFILE h : {client, server, other, second}) EXPECT_EQ(DosClose(h), NO_ERROR);
}

TEST_F(PipeCodes, ClientGoneThenDisconnectThenNextClient) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  // What the client sent before it went is still read; then the pipe is broken.
  ASSERT_EQ(Write(client, kRecord), NO_ERROR);
  ASSERT_EQ(DosClose(client), NO_ERROR);
  std::string got;
  EXPECT_EQ(Read(server, &got), NO_ERROR);
  EXPECT_EQ(got, kRecord);
  // The end shows only once the sent bytes are drained. From then on reads, writes and connects
  // all report it, until the server disconnects.
  EXPECT_EQ(Read(server, &got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Read(server, &got), ERROR_BROKEN_PIPE) << "the client stays gone";
  EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_BROKEN_PIPE);

  // Between the gone client and the next connect, nobody else may open.
  HFILE next;
  EXPECT_EQ(Open(&next), ERROR_PIPE_BUSY);
  // Disconnecting clears the broken state but does not listen again; that takes the
  // DosConnectNPipe below, and only then can the next client open.
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(Open(&next), ERROR_PIPE_BUSY) << "disconnected, not yet listening";
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  // A read while listening finds no client and must leave the pipe listening, as the open after it
  // shows.
  EXPECT_EQ(Read(server, &got), ERROR_PIPE_NOT_CONNECTED);
  ASSERT_EQ(Open(&next), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(Write(next, kRecord), NO_ERROR);
  EXPECT_EQ(Read(server, &got), NO_ERROR);
  EXPECT_EQ(got, kRecord);
  DosClose(next);
  DosClose(server);
}

TEST_F(PipeCodes, DisconnectDropsALiveClient) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  // The server's own handle survives the disconnect and is used again below, while the client's
  // end is broken for both reading and writing.
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  std::string got;
  EXPECT_EQ(Read(client, &got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Write(client, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR) << "with no client it is a no-op";
  DosClose(client);

  // A client still waiting in the backlog is dropped just the same.
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(Read(client, &got), ERROR_BROKEN_PIPE);
  DosClose(client);
  DosClose(server);
}

TEST_F(PipeCodes, OneInstance) {
  HPIPE server;
  ASSERT_EQ(Create(&server), NO_ERROR);
  DosConnectNPipe(server);
  HFILE first, second, third;
  ASSERT_EQ(Open(&first), NO_ERROR);
  // The single instance is used up as soon as a client opens, even before the server has taken it.
  EXPECT_EQ(Open(&second), ERROR_PIPE_BUSY) << "the first still waits to be taken";
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(Open(&third), ERROR_PIPE_BUSY) << "the first is attached";
  EXPECT_EQ(third, NULLHANDLE);
  // The refused opens did not disturb the attached client.
  EXPECT_EQ(Write(first, kRecord), NO_ERROR);
  std::string got;
  EXPECT_EQ(Read(server, &got), NO_ERROR);
  EXPECT_EQ(got, kRecord);
  DosClose(first);
  DosClose(server);
}

TEST_F(PipeCodes, ServerGone) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  ASSERT_TRUE(std::filesystem::exists(SocketPath()));
  ASSERT_TRUE(std::filesystem::exists(LockPath()));

  EXPECT_EQ(DosClose(server), NO_ERROR);
  // Closing the server removes both of its files, which is why a later open reports
  // ERROR_FILE_NOT_FOUND and not ERROR_PIPE_BUSY.
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  std::string got;
  EXPECT_EQ(Read(client, &got), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Write(client, kRecord), ERROR_BROKEN_PIPE);
  // The client's handle outlives its peer and still has to be closed by its owner.
  EXPECT_EQ(DosClose(client), NO_ERROR);

  HFILE again;
  EXPECT_EQ(Open(&again), ERROR_FILE_NOT_FOUND);
}

// A client that creates the pipe the moment its server has gone, as a module taking over its
// remote's pipe does, finds it free: the server lets go of the pipe before its client sees the end.
TEST_F(PipeCodes, AClientThatCreatesThePipeAsSoonAsItsServerHasGoneFindsItFree) {
  // The outcome depends on how two threads interleave, so a single pass would prove little; the
  // rounds give a wrong order many chances to show.
  for (int round = 0; round < 200; ++round) {
    HPIPE server;
    HFILE client;
    ASSERT_TRUE(Attach(&server, &client)) << "round " << round;
    std::future<APIRET> takeover = std::async(std::launch::async, [client] {
      std::string got;
      APIRET rc;
      // Polls without a pause so that the create follows the broken pipe as closely as possible.
      while ((rc = Read(client, &got)) == ERROR_NO_DATA) {
      }
      DosClose(client);
      // An unexpected code is returned as it is, so the assertion on the future reports it instead
      // of a later error.
      if (rc != ERROR_BROKEN_PIPE) return rc;
      HPIPE mine;
      rc = Create(&mine);
      // The pipe must be free again for the next round's Attach.
      if (rc == NO_ERROR) DosClose(mine);
      return rc;
    });
    EXPECT_EQ(DosClose(server), NO_ERROR);
    // Waiting here also keeps the thread from running on into the next round.
    ASSERT_EQ(takeover.get(), NO_ERROR) << "round " << round;
  }
}

TEST_F(PipeCodes, NoSuchPipe) {
  // A stale nonzero value, to show that the failed open resets the handle.
  HFILE client = 5;
  EXPECT_EQ(Open(&client), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(client, NULLHANDLE);
  // A pipe of another name does not answer for this one.
  HPIPE other;
  ASSERT_EQ(Create(&other, "\\PIPE\\OTHER"), NO_ERROR);
  DosConnectNPipe(other);
  EXPECT_EQ(Open(&client), ERROR_FILE_NOT_FOUND);
  DosClose(other);
}

TEST_F(PipeCodes, NamesAreCaseBlind) {
  HPIPE server;
  ASSERT_EQ(Create(&server, "\\pipe\\BrookTree"), NO_ERROR);
  DosConnectNPipe(server);
  // The mixed-case name leads to the same socket file as the fixture's usual name.
  EXPECT_TRUE(std::filesystem::exists(SocketPath()));
  HFILE client;
  EXPECT_EQ(Open(&client, "\\PIPE\\brooktree"), NO_ERROR);
  HPIPE twin;
  // A third spelling still means the same pipe, so creating it again collides with the running
  // server.
  EXPECT_EQ(Create(&twin, kName), ERROR_PIPE_BUSY);
  DosClose(client);
  DosClose(server);
}

TEST_F(PipeCodes, NotAPipeName) {
  // Covers an empty name, the bare prefix, dot names, separators or a control character inside the
  // name, and prefixes that are missing, misspelt, slashed the other way or preceded by a drive.
  const char* names[] = {
      "",           "\\PIPE\\",       "\\PIPE\\.",    "\\PIPE\\..",  "\\PIPE\\a/b",
      "\\PIPE\\a\\b", "\\PIPE\\..\\x", "\\PIPE\\a\tb", "BROOKTREE",   "\\PIPEX\\A",
      "\\PIP",      "/PIPE/BROOKTREE", "C:\\PIPE\\A",
  };
  for (const char* name : names) {
    HPIPE server = 9;
    EXPECT_EQ(Create(&server, name), ERROR_PATH_NOT_FOUND) << name;
    EXPECT_EQ(server, NULLHANDLE);
    HFILE client = 9;
    EXPECT_EQ(Open(&client, name), ERROR_PATH_NOT_FOUND) << name;
    EXPECT_EQ(client, NULLHANDLE);
  }
  // Null pointers are a caller's mistake and get their own code, separate from that of a malformed
  // name.
  EXPECT_EQ(Create(nullptr), ERROR_INVALID_PARAMETER);
  HPIPE h;
  EXPECT_EQ(DosCreateNPipe(nullptr, &h, NP_ACCESS_DUPLEX, kServerMode, 4096, 4096, 0),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosOpen(kName, nullptr, nullptr, 0, 0, 1, 0x42, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Entries(Dir()), std::vector<std::string>{}) << "nothing made for a bad name";
}

TEST_F(PipeCodes, NameTooLongForASocket) {
  // At 120 characters the name alone exceeds the 108 bytes Linux allows for a socket path, so the
  // result does not depend on how long the directory is.
  std::string name = "\\PIPE\\" + std::string(120, 'N');
  HPIPE server;
  EXPECT_EQ(Create(&server, name.c_str()), ERROR_FILENAME_EXCED_RANGE);
  HFILE client;
  EXPECT_EQ(Open(&client, name.c_str()), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PipeCodes, ModesThisLayerLacks) {
  // The low byte of pipeMode carries the instance count, so NP_NOWAIT | 2 asks for two and plain
  // NP_NOWAIT for none.
  struct Case {
    ULONG openMode, pipeMode;
  } cases[] = {
      {0x0000, kServerMode},                        // inbound only
      {0x0001, kServerMode},                        // outbound only
      {NP_ACCESS_DUPLEX, 0x0001},                   // blocking
      {NP_ACCESS_DUPLEX, kServerMode | NP_TYPE_MESSAGE},
      {NP_ACCESS_DUPLEX, kServerMode | NP_READMODE_MESSAGE},
      {NP_ACCESS_DUPLEX, NP_NOWAIT | 2},            // two instances
      {NP_ACCESS_DUPLEX, NP_NOWAIT | 0xFF},         // unlimited
      {NP_ACCESS_DUPLEX, NP_NOWAIT},                // none
  };
  for (const Case& c : cases) {
    HPIPE h = 3;
    EXPECT_EQ(DosCreateNPipe(kName, &h, c.openMode, c.pipeMode, 4096, 4096, 0),
              ERROR_INVALID_PARAMETER)
        << std::hex << c.openMode << " " << c.pipeMode;
    EXPECT_EQ(h, NULLHANDLE);
  }
  // The refusals come before the lock file is made, so a rejected mode leaves none behind.
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

TEST_F(PipeCodes, HandlesThatAreNot) {
  char buffer[16];
  ULONG count = 5;
  // The count is set to 0 even when the handle is unknown, so a caller cannot mistake an old value
  // for bytes read.
  EXPECT_EQ(DosRead(12345, buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosWrite(NULLHANDLE, buffer, 1, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(12345), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosConnectNPipe(12345), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosDisConnectNPipe(12345), ERROR_INVALID_HANDLE);

  HPIPE server;
  HFILE client;
  ASSERT_EQ(Create(&server), NO_ERROR);
  DosConnectNPipe(server);
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_NE(client, server);
  // The handle is valid but belongs to the client end, hence ERROR_BAD_PIPE and not
  // ERROR_INVALID_HANDLE: connecting and disconnecting are for the server end.
  EXPECT_EQ(DosConnectNPipe(client), ERROR_BAD_PIPE);
  EXPECT_EQ(DosDisConnectNPipe(client), ERROR_BAD_PIPE);
  // With a good handle, a missing count pointer or a null buffer with a nonzero length is still
  // refused.
  EXPECT_EQ(DosRead(client, buffer, sizeof buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWrite(client, nullptr, 4, &count), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(client), NO_ERROR);
  // A closed handle is unknown at once, for a second close as well as for reads.
  EXPECT_EQ(DosClose(client), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(client, buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(server), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_INVALID_HANDLE);
}

}  // namespace
