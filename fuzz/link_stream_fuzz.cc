// The link's byte stream: arbitrary chunks, as the link thread's successive reads, through the
// record cutting into the dispatch, with a recording tuner in place of the bus. Connections come
// and go where the input says. Checked against a model written out here:
//   - every whole record of a connection is dispatched once, in order, byte for byte;
//   - no record is made of bytes from two connections;
//   - nothing is read outside the bytes a read delivered (each read lies in a buffer of exactly
//     its own size, so the address sanitizer sees any byte beyond it);
//   - the tuner gets exactly the writes the records ask for, and a frequency that is not a
//     number never reaches the bus.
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
#include <cstring>
#include <vector>

#include "fmbridge.h"
#include "link.h"
#include "records.h"

namespace {

constexpr size_t kRecord = sizeof(structLumitunePacket);
constexpr size_t kReadSize = 1024;  // what one read of the link thread delivers at most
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

// What the tuner must receive for one record, by the module's own rules (no "alps" file here).
void ExpectWrites(const unsigned char* record, std::vector<BusWrite>* writes) {
  unsigned char command = record[0];
  if (command != LUMITUNE_TUNE && command != LUMITUNE_TUNE_MUTED) return;
  double mhz;
  std::memcpy(&mhz, record + 1, sizeof mhz);
  double f = mhz * 100.0f;
  if (std::isnan(f)) return;  // never reaches the bus
  if (f < 6000) f = 6000;
  if (f > 90000) f = 90000;
  int32_t n = static_cast<int32_t>((f + 1070) / 5);
  ULONG band = command == LUMITUNE_TUNE_MUTED ? 0xAE : 0xA6;
  writes->push_back({kTuner, 0x88, band, 1});
  writes->push_back({kTuner, static_cast<ULONG>((n >> 8) & 0x7F), static_cast<ULONG>(n & 0xFF), 1});
}

bool IsNanTuning(const structLumitunePacket& record) {
  return (record.command == LUMITUNE_TUNE || record.command == LUMITUNE_TUNE_MUTED) &&
         std::isnan(record.freqMHz * 100.0f);
}

// The model: each connection's bytes, cut into records from its own first byte.
struct Model {
  std::vector<unsigned char> connection;  // bytes of the current connection so far
  std::vector<std::vector<unsigned char>> records;
  std::vector<BusWrite> writes;

  void Read(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      connection.push_back(bytes[i]);
      if (connection.size() % kRecord == 0) {
        const unsigned char* record = connection.data() + connection.size() - kRecord;
        records.emplace_back(record, record + kRecord);
        ExpectWrites(record, &writes);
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
  fmbridge::RecordCutter cutter;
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
    dispatched.emplace_back(bytes, bytes + kRecord);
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
    cutter.Feed(read.data(), read.size(), dispatch);
    model.Read(read.data(), read.size());
    if (cutter.Kept() != model.connection.size() % kRecord)
      Fail("the bytes kept after a read are not the connection's unfinished record");
  }

  if (dispatched != model.records)
    Fail("the records dispatched are not the connections' whole records, once each, in order");
  if (busWrites != model.writes) Fail("the tuner's writes are not the ones the records ask for");
  return 0;
}
