// Cutting the byte stream into records: a record split anywhere comes out whole, once.
#include "record_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace fmremote {
namespace {

// Three records of 9 bytes, 27 in all. The middle one is all zeros, so nothing but the byte count
// can tell where it begins or ends.
std::vector<unsigned char> ThreeRecords() {
  std::vector<unsigned char> bytes;
  for (auto [command, mhz] : {std::pair{2, 101.7}, {0, 0.0}, {4, 99.5}}) {
    auto record = EncodeRecord(static_cast<unsigned char>(command), mhz);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A copy: the packed record's double may sit at any address, too loose for a reference.
double Mhz(const structLumitunePacket& record) { return record.freqMHz; }

void ExpectThreeRecords(const std::vector<structLumitunePacket>& records) {
  // The assertion leaves this function before the indexing below if the count is wrong; the
  // calling test carries on.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].command, 2);
  EXPECT_EQ(Mhz(records[0]), 101.7);
  EXPECT_EQ(records[1].command, 0);
  EXPECT_EQ(Mhz(records[1]), 0.0);
  EXPECT_EQ(records[2].command, 4);
  EXPECT_EQ(Mhz(records[2]), 99.5);
}

TEST(RecordStream, WireBytesAreCommandThenLittleEndianDouble) {
  auto bytes = EncodeRecord(2, 101.7);
  // 101.7 is 0x40596CCCCCCCCCCD.
  const unsigned char expected[9] = {0x02, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0x6C, 0x59, 0x40};
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
  auto presence = EncodeRecord(0, 0.0);
  for (unsigned char b : presence) EXPECT_EQ(b, 0);
}

// Tries every pair of cuts with first <= second, including equal ones, which feed an empty piece.
// With cuts at 4 and 13, the first piece only leaves 4 bytes pending, the second completes one
// record and leaves 4 again, and the last 14 bytes complete the other two. Records are appended to
// the same vector across the calls.
TEST(RecordStream, EverySplitOfTheStreamGivesTheSameRecords) {
  std::vector<unsigned char> bytes = ThreeRecords();
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); ++second) {
      SCOPED_TRACE(testing::Message() << "cuts at " << first << " and " << second);
      RecordStream stream;
      std::vector<structLumitunePacket> records;
      std::span<const unsigned char> all(bytes);
      stream.Feed(all.subspan(0, first), records);
      stream.Feed(all.subspan(first, second - first), records);
      stream.Feed(all.subspan(second), records);
      ExpectThreeRecords(records);
      EXPECT_EQ(stream.Pending(), 0u);
    }
  }
}

TEST(RecordStream, ByteByByteKeepsThePartialRecordUntilItIsWhole) {
  std::vector<unsigned char> bytes = ThreeRecords();
  RecordStream stream;
  std::vector<structLumitunePacket> records;
  for (size_t i = 0; i < bytes.size(); ++i) {
    stream.Feed(std::span(&bytes[i], 1), records);
    // After 9 bytes there is 1 record and nothing pending; after 10, still 1 record and 1 byte
    // pending.
    EXPECT_EQ(records.size(), (i + 1) / 9);
    EXPECT_EQ(stream.Pending(), (i + 1) % 9);
  }
  ExpectThreeRecords(records);
}

TEST(RecordStream, ClearDropsAPartialRecord) {
  std::vector<unsigned char> bytes = ThreeRecords();
  RecordStream stream;
  std::vector<structLumitunePacket> records;
  stream.Feed(std::span(bytes).subspan(0, 4), records);  // a link that broke mid-record
  // Without this, the 4 old bytes and the first 5 new ones would form a false record, and each
  // later record would be shifted too.
  stream.Clear();
  stream.Feed(bytes, records);
  ExpectThreeRecords(records);
}

}  // namespace
}  // namespace fmremote
