// Cutting the byte stream into records: whole records out in order, a split one kept.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "records.h"

namespace {

using fmbridge::RecordCutter;
using linktest::Record;

// Feeds byte strings of chosen lengths to a RecordCutter and compares the records it hands back,
// and the number of bytes it keeps, with what nine-byte records should give. The Feed helper
// gathers the cutter's callbacks into a vector of Cut, so a test can compare a whole read at once.
// A cutter carries its leftover bytes from one call to the next, so tests that need a clean start
// build a new one or call Reset.
struct Cut {
  int command;
  double mhz;
  // Frequencies are compared exactly, with no tolerance, because cutting and decoding must not
  // alter the double.
  bool operator==(const Cut&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Cut& c) {
    return os << "{" << c.command << ", " << c.mhz << "}";
  }
};

// The callback writes to a local vector by reference, so this relies on the cutter calling it
// before Feed returns.
std::vector<Cut> Feed(RecordCutter& cutter, const std::string& bytes) {
  std::vector<Cut> out;
  cutter.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
              [&](const structLumitunePacket& r) { out.push_back({r.command, r.freqMHz}); });
  return out;
}

TEST(RecordCutter, ReadsOfDifferentLengths) {
  std::string stream;
  for (int i = 0; i < 120; ++i) stream += Record(static_cast<unsigned char>(i % 6), 60.0 + i);
  // At nine bytes a record, 17 bytes give one record and keep 8, and 1024 give 113 (1017 bytes)
  // and keep 7.
  struct Case {
    size_t length;
    size_t records;
    size_t kept;
  } cases[] = {{0, 0, 0}, {8, 0, 8}, {9, 1, 0}, {17, 1, 8}, {18, 2, 0}, {1024, 113, 7}};
  for (const Case& c : cases) {
    RecordCutter cutter;
    std::vector<Cut> out = Feed(cutter, stream.substr(0, c.length));
    EXPECT_EQ(out.size(), c.records) << c.length;
    EXPECT_EQ(cutter.Kept(), c.kept) << c.length;
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], (Cut{static_cast<int>(i % 6), 60.0 + static_cast<double>(i)}));
  }
}

TEST(RecordCutter, TheKeptBytesAreCompletedByTheNextRead) {
  RecordCutter cutter;
  std::string a = Record(2, 101.7), b = Record(4, 88.1);
  EXPECT_EQ(Feed(cutter, a + b.substr(0, 8)), (std::vector<Cut>{{2, 101.7}}));
  EXPECT_EQ(Feed(cutter, b.substr(8, 1)), (std::vector<Cut>{{4, 88.1}}));
  EXPECT_EQ(cutter.Kept(), 0u);

  // 1024 bytes leave 7 over; the next read's first 2 bytes finish record 114.
  std::string stream;
  for (int i = 0; i < 120; ++i) stream += Record(2, 70.0 + i);
  EXPECT_EQ(Feed(cutter, stream.substr(0, 1024)).size(), 113u);
  EXPECT_EQ(Feed(cutter, stream.substr(1024, 2)), (std::vector<Cut>{{2, 70.0 + 113}}));
}

TEST(RecordCutter, ResetForgetsTheKeptBytes) {
  RecordCutter cutter;
  std::string old = Record(4, 99.9);
  Feed(cutter, old.substr(0, 5));
  ASSERT_EQ(cutter.Kept(), 5u);
  cutter.Reset();
  EXPECT_EQ(cutter.Kept(), 0u);
  EXPECT_EQ(Feed(cutter, Record(2, 101.7)), (std::vector<Cut>{{2, 101.7}}))
      << "the next connection's record is read from its own first byte";
}

TEST(RecordCutter, AnyChoppingGivesTheSameRecords) {
  std::string stream;
  std::vector<Cut> expected;
  for (int i = 0; i < 300; ++i) {
    double mhz = 60.0 + i * 2.5;
    // The cast wraps the command at 256, as the mask below does: i = 7 gives 259, which becomes 3.
    stream += Record(static_cast<unsigned char>(i * 37), mhz);
    expected.push_back({(i * 37) & 0xFF, mhz});
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    RecordCutter cutter;
    std::vector<Cut> out;
    for (size_t at = 0; at < stream.size();) {
      // A length of 0 is allowed, so empty reads in the middle of a record are covered too.
      size_t n = std::uniform_int_distribution<size_t>(0, 40)(random);
      if (n > stream.size() - at) n = stream.size() - at;
      for (const Cut& c : Feed(cutter, stream.substr(at, n))) out.push_back(c);
      at += n;
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(cutter.Kept(), 0u);
  }
}

// The last byte, 0x40, is the most significant: the eight bytes after the command read as
// 0x40596CCCCCCCCCCD, which is 101.7.
TEST(RecordCutter, TheFrequencyIsALittleEndianDouble) {
  const unsigned char wire[9] = {0x02, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0x6C, 0x59, 0x40};
  structLumitunePacket r = RecordCutter::Decode(wire);
  EXPECT_EQ(r.command, 2);
  EXPECT_DOUBLE_EQ(r.freqMHz, 101.7);
}

}  // namespace
