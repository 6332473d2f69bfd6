// The link's byte stream: arbitrary chunks, as the link thread's successive reads, through the
// record cutting into the dispatch, with a recording tuner in place of the bus. Connections come
// and go where the input says. Checked against a model written out here:
//   - every whole record of a connection is dispatched once, in order, byte for byte;
//   - no record is made of bytes from two connections;
//   - nothing is read outside the bytes a read delivered (each read lies in a buffer of exactly
//     its own size, so the address sanitizer sees any byte beyond it);
//   - the tuner gets exactly the writes that tuning each whole record's frequency by itself
//     gives (the tuning's own bytes are proved by the tuning table's tests), and a frequency
//     that is not a number never reaches the bus.
//
// Input: a sequence of operations, each a 16-bit little-endian header. 0xFFFF: the connection
// changes. Otherwise a read of (header mod 1025) bytes, which follow (fewer at the input's end).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "fmbridge.h"
#include "link.h"
#include "lumitune.h"

namespace {

using lumitune::kReadSize;  // what one read of the link thread delivers at most
using lumitune::kRecordSize;
constexpr uint16_t kConnectionChange = 0xFFFF;
constexpr ULONG kTuner = 0xC2;

struct BusWrite {
  ULONG addr, first, second, fourth;
  bool operator==(const BusWrite&) const = default;
};

std::vector<BusWrite> busWrites;

void RecordWrite(ULONG addr, ULONG first, ULONG second, ULONG fourth) {
  busWrites.push_back({addr, first, second, fourth});
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "link_stream_fuzz: %s\n", what);
  std::abort();
}

bool IsTuning(unsigned char command) {
  return command == lumitune::kTune || command == lumitune::kTuneMuted;
}

bool IsNanTuning(const structLumitunePacket& record) {
  return IsTuning(record.command) && std::isnan(lumitune::ToHundredths(record.freqMHz));
}

// What the tuner must receive for the records, in order: each one tuned by itself, as its
// command asks (no "alps" file here).
std::vector<BusWrite> TuneEachAlone(const std::vector<std::vector<unsigned char>>& records) {
  std::vector<BusWrite> streamWrites = std::move(busWrites);
  busWrites.clear();
  for (const std::vector<unsigned char>& bytes : records) {
    structLumitunePacket record =
        lumitune::DecodeRecord(std::span<const unsigned char, kRecordSize>(bytes.data(), kRecordSize));
    if (IsTuning(record.command))
      fmbridge::Tune(record.command == lumitune::kTuneMuted, lumitune::ToHundredths(record.freqMHz));
  }
  std::vector<BusWrite> expected = std::move(busWrites);
  busWrites = std::move(streamWrites);
  return expected;
}

// The model: each connection's bytes, cut into records from its own first byte.
struct Model {
  std::vector<unsigned char> connection;  // bytes of the current connection so far
  std::vector<std::vector<unsigned char>> records;

  void Read(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      connection.push_back(bytes[i]);
      if (connection.size() % kRecordSize == 0) {
        const unsigned char* record = connection.data() + connection.size() - kRecordSize;
        records.emplace_back(record, record + kRecordSize);
      }
    }
  }
  void ConnectionChange() { connection.clear(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/link-stream-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  // The on-line command prints a line per record; the fuzzer's own report goes to stderr.
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
  // A tuner log that cannot be opened: tunings go on without their lines, and the fuzz run
  // leaves no growing file behind.
  if (mkdir("kavtun.log", 0700) != 0) std::abort();
  fmbridge::Pl = PLCALLS{};
  fmbridge::Pl.I2CW = RecordWrite;
  fmbridge::i2c_addr = kTuner;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  busWrites.clear();
  fmbridge::mute = 0;
  lumitune::RecordCutter cutter;
  Model model;
  std::vector<std::vector<unsigned char>> dispatched;

  auto dispatch = [&](const structLumitunePacket& record) {
    if (IsNanTuning(record)) {
      size_t before = busWrites.size();
      fmbridge::Dispatch(record);
      if (busWrites.size() != before) Fail("a frequency that is not a number reached the bus");
    } else {
      fmbridge::Dispatch(record);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    dispatched.emplace_back(bytes, bytes + kRecordSize);
  };

  size_t at = 0;
  while (at + 2 <= size) {
    uint16_t header = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (header == kConnectionChange) {
      cutter.Reset();  // what the link thread does once the link is down
      model.ConnectionChange();
      continue;
    }
    size_t count = header % (kReadSize + 1);
    if (count > size - at) count = size - at;
    // The read's bytes in a buffer of exactly their size.
    std::vector<unsigned char> read(data + at, data + at + count);
    at += count;
    if (count == 0) continue;  // the link thread dispatches nothing for an empty read
    cutter.Feed(read, dispatch);
    model.Read(read.data(), read.size());
    if (cutter.Kept() != model.connection.size() % kRecordSize)
      Fail("the bytes kept after a read are not the connection's unfinished record");
  }

  if (dispatched != model.records)
    Fail("the records dispatched are not the connections' whole records, once each, in order");
  if (busWrites != TuneEachAlone(model.records)) Fail("the tuner's writes are not the ones the records ask for");
  return 0;
}
