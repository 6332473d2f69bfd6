// record_stream.h - cutting the pipe's byte stream into 9-byte records.
//
// A read may end inside a record; the bytes of that partial record are kept and completed by the
// next read, so a split record is never lost or misread.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "lumitune.h"

namespace fmremote {

class RecordStream {
 public:
  // Appends the records that the bytes complete, in order, to out.
  void Feed(std::span<const unsigned char> bytes, std::vector<structLumitunePacket>& out);
  // Bytes of a record still waiting for the rest of it.
  size_t Pending() const { return have_; }
  void Clear() { have_ = 0; }

 private:
  std::array<unsigned char, sizeof(structLumitunePacket)> partial_{};
  size_t have_ = 0;
};

// The record as it goes on the wire, and back.
std::array<unsigned char, sizeof(structLumitunePacket)> EncodeRecord(unsigned char command,
                                                                     double freqMHz);
structLumitunePacket DecodeRecord(std::span<const unsigned char, sizeof(structLumitunePacket)> bytes);

}  // namespace fmremote
