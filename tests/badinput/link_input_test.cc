// Bad input over the pipe: every command byte, frequencies no tuner has, a host without its
// services, a remote that says nothing and one that floods. The module must act on what it
// understands, drop the rest, and keep its host alive and responsive.
#include <sys/socket.h>
#include <sys/un.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "badinput_fixture.h"
#include "ledger.h"
#include "pipe_place.h"
#include "time_scale.h"

namespace {

using namespace badinput;
using LinkInput = BadInput;

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

struct Tuned {
  uint8_t band;
  int32_t divider;
  bool operator==(const Tuned&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Tuned& t) {
    return os << "{band 0x" << std::hex << int{t.band} << ", divider 0x" << t.divider << std::dec
              << "}";
  }
};

std::vector<Tuned> Of(const std::vector<fakebus::Tuning>& tunings) {
  std::vector<Tuned> out;
  for (const fakebus::Tuning& t : tunings) {
    EXPECT_EQ(t.control, 0x88) << "no alps file here";
    out.push_back({t.band, t.divider});
  }
  return out;
}

TEST_F(LinkInput, OfAllCommandBytesOnlyTuneTuneMutedAndOnLineAct) {
  Start();
  Join();
  std::string stream;
  for (int c = 0; c < 256; ++c)
    stream += Record(static_cast<unsigned char>(c), 60.0 + 0.5 * c + 0.025);
  Send(stream);  // 2304 bytes: three of the module's reads
  ASSERT_TRUE(WaitForTunings(2));
  ASSERT_TRUE(WaitFor([&] { return lines_.Count(testutil::kOnLineLine) >= 1; }));
  LetTwoCyclesPass();

  EXPECT_EQ(Of(TuningsSince(0)),
            (std::vector<Tuned>{{0xA6, kDivider61_025}, {0xAE, kDivider62_025}}));
  EXPECT_EQ(lines_.Count(testutil::kOnLineLine), 1u) << "one on-line record, one line";
  std::string log = PipeLog();
  size_t first = log.find("Lumitune on-line\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Lumitune on-line\r\n", first + 1), std::string::npos);
  // Nothing was left half-read: the next record is read from its own first byte.
  Send(Record(lumitune::kTune, 101.7));
  ASSERT_TRUE(WaitForTunings(3));
  EXPECT_EQ(Of(TuningsSince(2)), (std::vector<Tuned>{{0xA6, 0x08C8}}));
}

// Frequencies as a remote might encode them, each sent as "tune" and as "tune muted".
TEST_F(LinkInput, FrequenciesNoTunerHasAreClampedOrRefused) {
  struct Case {
    const char* what;
    double mhz;
    int32_t divider;  // 0: refused, nothing reaches the bus or the log
    const char* logged;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"quiet NaN", FromBits(0x7FF8000000000000), 0, nullptr},
      {"negative quiet NaN", FromBits(0xFFF8000000000000), 0, nullptr},
      {"signalling NaN", FromBits(0x7FF0000000000001), 0, nullptr},
      {"negative signalling NaN", FromBits(0xFFF0000000000001), 0, nullptr},
      {"NaN with every payload bit", FromBits(0x7FFFFFFFFFFFFFFF), 0, nullptr},
      {"+infinity", inf, kDivider900, "900.00"},
      {"-infinity", -inf, kDivider60, "60.00"},
      {"+0", 0.0, kDivider60, "60.00"},
      {"-0", -0.0, kDivider60, "60.00"},
      {"smallest subnormal", FromBits(1), kDivider60, "60.00"},
      {"negative subnormal", -FromBits(1), kDivider60, "60.00"},
      {"largest subnormal", FromBits(0x000FFFFFFFFFFFFF), kDivider60, "60.00"},
      {"DBL_MAX", DBL_MAX, kDivider900, "900.00"},
      {"-DBL_MAX", -DBL_MAX, kDivider60, "60.00"},
      {"59.999999", 59.999999, kDivider60, "60.00"},
      {"900.000001", 900.000001, kDivider900, "900.00"},
      {"60", 60.0, kDivider60, "60.00"},
      {"900", 900.0, kDivider900, "900.00"},
  };
  Start();
  Join();
  std::string stream;
  std::vector<Tuned> expected;
  std::string expectedLog;
  for (const Case& c : cases) {
    for (unsigned char command : {lumitune::kTune, lumitune::kTuneMuted}) {
      stream += Record(command, c.mhz);
      if (c.divider == 0) continue;
      expected.push_back({static_cast<uint8_t>(command == lumitune::kTune ? 0xA6 : 0xAE), c.divider});
      expectedLog += std::string(command == lumitune::kTune ? "unmute" : "mute") +
                     "\r\nNew frequency: " + c.logged + "\r\n";
    }
  }
  // The module's tunings follow a known one, so that the last case is known to be done.
  stream += Record(lumitune::kTune, 101.7);
  expected.push_back({0xA6, 0x08C8});
  expectedLog += "unmute\r\nNew frequency: 101.70\r\n";
  Send(stream);
  ASSERT_TRUE(WaitForTunings(expected.size()));
  LetTwoCyclesPass();

  std::vector<Tuned> got = Of(TuningsSince(0));
  EXPECT_EQ(got, expected);
  for (size_t i = 0, k = 0; i < std::size(cases) && k < got.size(); ++i) {
    if (cases[i].divider == 0) continue;
    EXPECT_EQ(got[k].divider, cases[i].divider) << cases[i].what;
    k += 2;
  }
  std::string log = TunerLog();
  size_t body = log.find("Address: 0xc2\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(log.substr(body + 15), expectedLog);
  EXPECT_EQ(fakebus::Faults(), 0u);
}

// A host may hand over no table, or one with holes: the module calls nothing that is missing,
// finds no tuner without a presence test, and still carries out and logs the remote's tunings.
TEST_F(LinkInput, AHostWithoutItsServicesStillGetsTuningsLogged) {
  struct Case {
    const char* what;
    bool table;
    bool presenceTest;
    const char* address;
  };
  const Case cases[] = {
      {"no table", false, false, "Address: 0x0\r\n"},
      {"a table of nulls", true, false, "Address: 0x0\r\n"},
      {"a presence test but no write service", true, true, "Address: 0xc2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PLCALLS partial{};
    if (c.presenceTest) partial.I2CT = table_.I2CT;
    Start(c.table ? &partial : nullptr);
    Join();
    Send(Record(lumitune::kTuneMuted, 88.1));
    ASSERT_TRUE(WaitFor([&] { return TunerLog().find("New frequency: 88.10\r\n") != std::string::npos; }));
    std::string log = TunerLog();
    EXPECT_NE(log.find(c.address), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nmute\r\nNew frequency: 88.10\r\n"), std::string::npos) << log;
    Leave();
    Stop();
  }
  EXPECT_EQ(Tunings(), 0u) << "nothing reached a bus";
  EXPECT_EQ(fakebus::Faults(), 0u);
}

// A remote that joins and then says nothing, for as long as it likes: the module goes on with
// its cycle, the hotkey tunes at once, nobody else gets the pipe meanwhile, and once it goes
// the next remote is served. PLDONE does not wait for it.
TEST_F(LinkInput, ARemoteThatSendsNothingAndHoldsOn) {
  testutil::WriteFile("freq", "101.7\n");
  Start();
  Join();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  auto begin = Clock::now();
  EXPECT_EQ(module_.Press('F'), 0u);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 0.5 * testutil::kTimeScale);
  EXPECT_EQ(Tunings(), 1u) << "the hotkey tuned during the call";
  HFILE other = NULLHANDLE;
  EXPECT_EQ(testutil::OpenClient(&other), ERROR_PIPE_BUSY);

  Leave();
  Join();
  Send(Record(lumitune::kTune, 99.5));
  ASSERT_TRUE(WaitForTunings(2));
  EXPECT_EQ(TuningsSince(1)[0].divider, kDivider99_5);
  EXPECT_LT(Stop(), 1.5) << "PLDONE ends the link within a cycle";
}

// A remote that floods: megabytes offered at once, as fast as the socket takes them. The module
// reads one buffer a cycle, the next cycle as soon as the last is done, and holds none of the
// rest, so the host stays small and responsive; what it tunes is the flood's records in order,
// never more than one read's worth per read.
TEST_F(LinkInput, ARemoteThatFloods) {
  testutil::WriteFile("freq", "900\n");
  // Room on the bus for the whole flood: the link reads as fast as the records come.
  fakebus::ResetPresized((4u << 20) / 9 + 1000);
  Start();
  std::string path;
  ASSERT_EQ(PipeSocketPath(kPipeName, &path), NO_ERROR);
  int fd = -1;
  ASSERT_TRUE(WaitFor([&] {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    close(fd);
    return false;
  }));
  std::string flood;
  for (uint64_t seq = 0; flood.size() < (4u << 20); ++seq) flood += soak::RecordBytes(seq);
  long residentBefore = testutil::ResidentKiB();

  size_t offered = 0;
  size_t presses = 0;
  auto until = Clock::now() + std::chrono::seconds(4);
  while (Clock::now() < until) {
    ssize_t n = send(fd, flood.data() + offered, flood.size() - offered, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) offered += static_cast<size_t>(n);
    auto begin = Clock::now();
    module_.Press('F');
    ++presses;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 0.5 * testutil::kTimeScale);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(offered, 4096u) << "the socket took a flood";
  EXPECT_LT(Stop(), 1.5) << "PLDONE ends the link within a cycle, flood or not";
  close(fd);
  long residentAfter = testutil::ResidentKiB();  // before this test's own tallies below

  size_t hotkey = 0;
  std::vector<uint32_t> residues;
  for (const fakebus::Tuning& t : TuningsSince(0)) {
    if (soak::IsHotkeyTuning(t)) {
      ++hotkey;
    } else if (auto r = soak::ResidueOf(t)) {
      residues.push_back(*r);
    } else {
      ADD_FAILURE() << "a tuning from no record of the flood";
    }
  }
  EXPECT_EQ(hotkey, presses) << "each press tuned, during the flood";
  for (size_t i = 0; i < residues.size(); ++i)
    ASSERT_EQ(residues[i], soak::Residue(i)) << "the flood's records in order, from the first";
  EXPECT_GT(residues.size(), 0u);
  EXPECT_LE(residues.size(), (1024 + 8) / 9 * lines_.Count(testutil::kReadLine)) << "one buffer per read";
  if (!UNDER_SANITIZER) {
    EXPECT_LE(residentAfter, residentBefore + 2048) << "the host took in the flood";
  }
}

}  // namespace
