// lumitune.h - the link between fmbridge and its remote controller, said once: the pipe, the
// 9-byte record, its encoding and the cutting of a byte stream into records, the commands and
// the tuner's range. Both ends, the tests, the fuzz targets and the benchmarks build on it.
//
// The pipe carries fixed 9-byte records both ways: a command byte, then the frequency in MHz as
// a little-endian IEEE-754 double. No header, length, checksum or reply.
//
// Header-only, so that a plug-in compiles it in and links against nothing of ours.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pll_bytes.h"

#pragma pack(push, 1)
struct structLumitunePacket {
  unsigned char command;  // one of the commands below; others are ignored
  double freqMHz;         // little-endian; 0.0 in every record the module sends
};
#pragma pack(pop)

static_assert(sizeof(structLumitunePacket) == 9, "a record is 9 bytes");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the record's double is little-endian on the wire; this build would need to swap it"
#endif

namespace lumitune {

// The pipe: one instance, created by whichever end comes first.
inline constexpr char kPipeName[] = "\\PIPE\\BROOKTREE";
inline constexpr uint32_t kPipeBufferSize = 4096;  // each way
inline constexpr uint32_t kReadSize = 1024;        // the most one read of the module takes

// Commands.
inline constexpr unsigned char kOnline = 0;     // presence; the frequency is ignored
inline constexpr unsigned char kTune = 2;       // tune to freqMHz
inline constexpr unsigned char kTuneMuted = 4;  // tune to freqMHz, muted
// No command: a module reads it and does nothing. A module answers a connection's first bytes
// with its presence record at once, and otherwise only at its next beat, up to a second away:
// a remote that only wants to hear from the module sends this to be answered now.
inline constexpr unsigned char kHello = 1;

// The tuner's range. The module tunes in hundredths of a MHz and clamps to the range. Records
// and the hotkey hold MHz; ToHundredths scales by the single-precision constant 100, whose
// rounding the dividers the module sends depend on.
inline constexpr int kMinHundredths = 6000;   // 60.00 MHz
inline constexpr int kMaxHundredths = 90000;  // 900.00 MHz
inline constexpr double kMinMHz = kMinHundredths / 100.0;
inline constexpr double kMaxMHz = kMaxHundredths / 100.0;
inline double ToHundredths(double mhz) { return mhz * 100.0f; }

// The tuner's step: the divider rule of pll_bytes.h, (f + 1070) / 5 in hundredths, truncated, so
// a frequency between two steps takes the one below (101.74 MHz tunes 101.70). A frequency on the grid comes out of its
// conversion to a double and the scaling by 100 at most a unit in the last place low (some 2^-52
// of it); within 2^-46 below a step it is taken as on it, still far below a hertz, so that no
// grid frequency tunes the step under it. The module's tuning and the remote's report of what the
// tuner took both go by this, so the hotkey and the remote agree on every frequency.
inline constexpr double kOnStep = 0x1p-46;

// f is in hundredths of a MHz, clamped to the range and a number.
inline int32_t Divider(double f) {
  double steps = (f + pll::kIntermediateHundredths) / pll::kStepHundredths;
  double step = std::ceil(steps);
  if (step - steps <= step * kOnStep) steps = step;  // on the grid, up to rounding
  return static_cast<int32_t>(steps);                // else truncated toward zero
}

// The step, in hundredths, that a record's or the hotkey's frequency in MHz tunes: clamped to the
// range as the module clamps it. mhz is a number.
inline int TunedHundredths(double mhz) {
  double f = ToHundredths(mhz);
  if (f < kMinHundredths) f = kMinHundredths;
  if (f > kMaxHundredths) f = kMaxHundredths;
  return Divider(f) * pll::kStepHundredths - pll::kIntermediateHundredths;
}

// A record as it lies on the wire.
inline constexpr size_t kRecordSize = sizeof(structLumitunePacket);
using RecordBytes = std::array<unsigned char, kRecordSize>;

inline RecordBytes EncodeRecord(unsigned char command, double freqMHz) {
  structLumitunePacket record{command, freqMHz};
  RecordBytes bytes;
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

inline structLumitunePacket DecodeRecord(std::span<const unsigned char, kRecordSize> bytes) {
  structLumitunePacket record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// Fed the bytes of each read in turn; hands out every record they complete, in order. Bytes
// short of a whole record are kept for the next read, so a record split between two reads is
// still read whole. Reset() forgets them: they belong to the connection that sent them.
class RecordCutter {
 public:
  template <typename OnRecord>
  void Feed(std::span<const unsigned char> bytes, OnRecord&& onRecord) {
    while (!bytes.empty()) {
      size_t take = partial_.size() - have_;
      if (take > bytes.size()) take = bytes.size();
      std::memcpy(partial_.data() + have_, bytes.data(), take);
      have_ += take;
      bytes = bytes.subspan(take);
      if (have_ == partial_.size()) {
        have_ = 0;
        onRecord(DecodeRecord(partial_));
      }
    }
  }

  void Reset() { have_ = 0; }
  // Bytes of a record still waiting for the rest of it.
  size_t Kept() const { return have_; }

 private:
  RecordBytes partial_{};
  size_t have_ = 0;
};

}  // namespace lumitune
