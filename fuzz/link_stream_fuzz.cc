// The link's byte stream: arbitrary chunks, as the link thread's successive reads, through the
// record cutting into the dispatch, with a recording tuner in place of the bus. Connections come
// and go where the input says. Checked against a model written out here:
//   - every whole record of a connection is dispatched once, in order, byte for byte;
//   - no record is made of bytes from two connections;
//   - nothing is read outside the bytes a read delivered (each read lies in a buffer of exactly
//     its own size, so the address sanitizer sees any byte beyond it);
//   - the tuner gets exactly the writes that each whole record asks for, in order (the control
//     and band bytes, and the divider by the module's own rule, whose values the tuning tests
//     prove), and a frequency that is not a number never reaches the bus.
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
#include <span>
#include <utility>
#include <vector>

#include "fmbridge.h"
#include "link.h"
#include "lumitune.h"
#include "fuzz_scratch.h"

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

// What the tuner must receive for one whole record: a tuning's two writes, by the module's own
// rules for the bytes (the divider's own values are proved by the tuning tests), or nothing.
void ExpectWrites(const structLumitunePacket& record, std::vector<BusWrite>* writes) {
  if (!IsTuning(record.command)) return;
  double f = lumitune::ToHundredths(record.freqMHz);
  if (std::isnan(f)) return;  // never reaches the bus
  if (f < lumitune::kMinHundredths) f = lumitune::kMinHundredths;
  if (f > lumitune::kMaxHundredths) f = lumitune::kMaxHundredths;
  int32_t n = fmbridge::Divider(f);
  ULONG band = record.command == lumitune::kTuneMuted ? 0xAE : 0xA6;  // no "alps" here
  writes->push_back({kTuner, 0x88, band, 1});
  writes->push_back({kTuner, static_cast<ULONG>((n >> 8) & 0x7F), static_cast<ULONG>(n & 0xFF), 1});
}

// The model: each connection's bytes, cut into records from its own first byte.
struct Model {
  std::vector<unsigned char> connection;  // bytes of the current connection so far
  std::vector<lumitune::RecordBytes> records;
  std::vector<BusWrite> writes;

  void Read(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      connection.push_back(bytes[i]);
      if (connection.size() % kRecordSize == 0) {
        lumitune::RecordBytes record;
        std::memcpy(record.data(), connection.data() + connection.size() - kRecordSize, kRecordSize);
        records.push_back(record);
        ExpectWrites(lumitune::DecodeRecord(record), &writes);
      }
    }
  }
  void ConnectionChange() { connection.clear(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A working directory that is gone: every tuning still looks for "alps" and opens its log, and
  // both fail at once, in the kernel's first step, so the run measures the link's code rather
  // than the file system; the tunings go on without their lines, and no file is left to grow.
  fuzz::EnterScratchDirectory("link-stream-fuzz", nullptr);
  if (rmdir(fuzz::TheScratch().dir.c_str()) != 0) std::abort();
  // The on-line command prints a line per record; the fuzzer's own report goes to stderr.
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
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
  std::vector<lumitune::RecordBytes> dispatched;

  auto dispatch = [&](const structLumitunePacket& record) {
    if (IsNanTuning(record)) {
      size_t before = busWrites.size();
      fmbridge::Dispatch(record);
      if (busWrites.size() != before) Fail("a frequency that is not a number reached the bus");
    } else {
      fmbridge::Dispatch(record);
    }
    lumitune::RecordBytes bytes;
    std::memcpy(bytes.data(), &record, kRecordSize);
    dispatched.push_back(bytes);
  };

  size_t at = 0;
  while (at + 2 <= size) {
    uint16_t header = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (header == kConnectionChange) {
      cutter.Reset();  // what the link thread does on every new connection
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
  if (busWrites != model.writes) Fail("the tuner's writes are not the ones the records ask for");
  return 0;
}
