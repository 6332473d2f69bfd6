// The link protocol: the record's wire bytes, and cutting a byte stream into records (whole
// records out in order, a split one kept until the next read completes it, Reset on a new
// connection).
#include "lumitune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "link_record.h"

namespace {

using lumitune::DecodeRecord;
using lumitune::EncodeRecord;
using lumitune::RecordCutter;
using testutil::Record;

// Encodes records of nine bytes, feeds them to a RecordCutter in pieces of many sizes and compares
// what comes out with what went in. Feed and FeedRecords each return the records completed by one
// read, as comparable Cut values or as whole packets. The cutter carries an unfinished tail from
// one call to the next, so one stream needs one cutter, and Kept shows the length of that tail.
// Reset drops it when a new stream begins.
struct Cut {
  int command;
  double mhz;
  bool operator==(const Cut&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Cut& c) {
    return os << "{" << c.command << ", " << c.mhz << "}";
  }
};

std::vector<Cut> Feed(RecordCutter& cutter, const std::string& bytes) {
  std::vector<Cut> out;
  // The string's bytes are viewed in place, and the fields are copied out inside the callback, so
  // the result depends on neither the string nor the packet afterwards.
  cutter.Feed(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              [&](const structLumitunePacket& r) { out.push_back({r.command, r.freqMHz}); });
  return out;
}

std::vector<structLumitunePacket> FeedRecords(RecordCutter& cutter,
                                              std::span<const unsigned char> bytes) {
  std::vector<structLumitunePacket> out;
  cutter.Feed(bytes, [&](const structLumitunePacket& r) { out.push_back(r); });
  return out;
}

// ---- the wire bytes ----

TEST(RecordEncoding, WireBytesAreCommandThenLittleEndianDouble) {
  auto bytes = EncodeRecord(2, 101.7);
  // 101.7 is 0x40596CCCCCCCCCCD.
  const unsigned char expected[9] = {0x02, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0x6C, 0x59, 0x40};
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
  // A double of 0.0 has all its bits clear, so with command 0 the whole record is zero bytes.
  auto presence = EncodeRecord(0, 0.0);
  for (unsigned char b : presence) EXPECT_EQ(b, 0);
}

TEST(RecordEncoding, TheFrequencyIsALittleEndianDouble) {
  const unsigned char wire[9] = {0x02, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0x6C, 0x59, 0x40};
  structLumitunePacket r = DecodeRecord(wire);
  EXPECT_EQ(r.command, 2);
  EXPECT_DOUBLE_EQ(r.freqMHz, 101.7);
}

// ---- cutting the stream ----

TEST(RecordCutter, ReadsOfDifferentLengths) {
  std::string stream;
  // Commands cycle through 0 to 5 while the frequency rises by 1, so a lost, repeated or swapped
  // record shows. The 120 records make 1080 bytes, enough for the longest case.
  for (int i = 0; i < 120; ++i) stream += Record(static_cast<unsigned char>(i % 6), 60.0 + i);
  // The expected numbers are the length divided by 9 and its remainder: 1024 = 113 * 9 + 7 gives
  // 113 records and 7 bytes kept.
  struct Case {
    size_t length;
    size_t records;
    size_t kept;
  } cases[] = {{0, 0, 0}, {8, 0, 8}, {9, 1, 0}, {17, 1, 8}, {18, 2, 0}, {1024, 113, 7}};
  for (const Case& c : cases) {
    // A new cutter for each case, or the tail of the last one would shift the next.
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
  // This read has 17 bytes: all of a and 8 of b. The single byte of the next read completes b.
  EXPECT_EQ(Feed(cutter, a + b.substr(0, 8)), (std::vector<Cut>{{2, 101.7}}));
  EXPECT_EQ(Feed(cutter, b.substr(8, 1)), (std::vector<Cut>{{4, 88.1}}));
  EXPECT_EQ(cutter.Kept(), 0u);

  // 1024 bytes leave 7 over; the next read's first 2 bytes finish record 114.
  std::string stream;
  for (int i = 0; i < 120; ++i) stream += Record(2, 70.0 + i);
  EXPECT_EQ(Feed(cutter, stream.substr(0, 1024)).size(), 113u);
  // The index counts from 0, so the 114th record carries 70 + 113 = 183.
  EXPECT_EQ(Feed(cutter, stream.substr(1024, 2)), (std::vector<Cut>{{2, 70.0 + 113}}));
}

TEST(RecordCutter, ResetForgetsTheKeptBytes) {
  RecordCutter cutter;
  std::string old = Record(4, 99.9);
  Feed(cutter, old.substr(0, 5));
  ASSERT_EQ(cutter.Kept(), 5u);
  // Without this, the 5 old bytes and the first 4 new ones would be cut as one false record,
  // leaving 5 bytes over.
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
    // The cast keeps the low eight bits, as the mask below does: for i = 7, 259 becomes 3.
    stream += Record(static_cast<unsigned char>(i * 37), mhz);
    expected.push_back({(i * 37) & 0xFF, mhz});
  }
  // The fixed seed gives the same pieces on every run with the same library, so a failure can be
  // repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    RecordCutter cutter;
    std::vector<Cut> out;
    for (size_t at = 0; at < stream.size();) {
      // Pieces run from an empty read, which must change nothing, to 40 bytes, which hold at least
      // four whole records.
      size_t n = std::uniform_int_distribution<size_t>(0, 40)(random);
      // Trims the last piece to what is left, so that at ends exactly at the stream's size and the
      // loop stops.
      if (n > stream.size() - at) n = stream.size() - at;
      for (const Cut& c : Feed(cutter, stream.substr(at, n))) out.push_back(c);
      at += n;
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(cutter.Kept(), 0u);
  }
}

// ---- the same cutter as fmremote feeds it ----

std::vector<unsigned char> ThreeRecords() {
  std::vector<unsigned char> bytes;
  // The middle record is all zero bytes, so zeros must count as data and not as a gap or an end.
  for (auto [command, mhz] : {std::pair{2, 101.7}, {0, 0.0}, {4, 99.5}}) {
    auto record = EncodeRecord(static_cast<unsigned char>(command), mhz);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A copy: the packed record's double may sit at any address, too loose for a reference.
double Mhz(const structLumitunePacket& record) { return record.freqMHz; }

void ExpectThreeRecords(const std::vector<structLumitunePacket>& records) {
  // Stops before the indexing below if the count is wrong. It returns from this helper only, so
  // the caller carries on.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].command, 2);
  // Exact equality is right here, as the double's bytes pass through without any arithmetic.
  EXPECT_EQ(Mhz(records[0]), 101.7);
  EXPECT_EQ(records[1].command, 0);
  EXPECT_EQ(Mhz(records[1]), 0.0);
  EXPECT_EQ(records[2].command, 4);
  EXPECT_EQ(Mhz(records[2]), 99.5);
}

TEST(RecordStream, EverySplitOfTheStreamGivesTheSameRecords) {
  std::vector<unsigned char> bytes = ThreeRecords();
  // Two cuts make three pieces. With 27 bytes and second never below first there are 28 * 29 / 2 =
  // 406 splits, including those with empty pieces.
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); ++second) {
      SCOPED_TRACE(testing::Message() << "cuts at " << first << " and " << second);
      RecordCutter cutter;
      std::vector<structLumitunePacket> records;
      std::span<const unsigned char> all(bytes);
      for (auto part : {all.subspan(0, first), all.subspan(first, second - first), all.subspan(second)})
        for (const structLumitunePacket& r : FeedRecords(cutter, part)) records.push_back(r);
      ExpectThreeRecords(records);
      EXPECT_EQ(cutter.Kept(), 0u);
    }
  }
}

TEST(RecordStream, ByteByByteKeepsThePartialRecordUntilItIsWhole) {
  std::vector<unsigned char> bytes = ThreeRecords();
  RecordCutter cutter;
  std::vector<structLumitunePacket> records;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (const structLumitunePacket& r : FeedRecords(cutter, std::span(&bytes[i], 1)))
      records.push_back(r);
    // After i + 1 bytes the whole records are out and the rest is kept: at i = 12, 13 bytes give
    // one record and 4 kept.
    EXPECT_EQ(records.size(), (i + 1) / 9);
    EXPECT_EQ(cutter.Kept(), (i + 1) % 9);
  }
  ExpectThreeRecords(records);
}

TEST(RecordStream, ResetDropsAPartialRecord) {
  std::vector<unsigned char> bytes = ThreeRecords();
  RecordCutter cutter;
  // Four bytes complete no record, so records is still empty here. Had they been kept, every
  // record of the full stream would be cut four bytes too early.
  std::vector<structLumitunePacket> records = FeedRecords(cutter, std::span(bytes).subspan(0, 4));
  cutter.Reset();  // a link that broke mid-record
  for (const structLumitunePacket& r : FeedRecords(cutter, bytes)) records.push_back(r);
  ExpectThreeRecords(records);
}

}  // namespace
