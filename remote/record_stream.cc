// record_stream.cc - cutting the pipe's byte stream into 9-byte records.
#include "record_stream.h"

#include <algorithm>
#include <cstring>

namespace fmremote {

// Fills partial_ up to a whole record, decodes it and starts over. With 5 bytes pending and 12
// arriving, 4 complete one record and the other 8 wait. have_ is below the record size between
// calls, so each pass takes at least one byte and the loop ends.
void RecordStream::Feed(std::span<const unsigned char> bytes,
                        std::vector<structLumitunePacket>& out) {
  while (!bytes.empty()) {
    size_t take = std::min(partial_.size() - have_, bytes.size());
    std::memcpy(partial_.data() + have_, bytes.data(), take);
    have_ += take;
    bytes = bytes.subspan(take);
    if (have_ == partial_.size()) {
      out.push_back(DecodeRecord(partial_));
      have_ = 0;
    }
  }
}

std::array<unsigned char, sizeof(structLumitunePacket)> EncodeRecord(unsigned char command,
                                                                     double freqMHz) {
  // Both directions copy raw bytes with memcpy, which needs no alignment. Byte order and layout
  // are therefore those of the struct in memory.
  structLumitunePacket packet{command, freqMHz};
  std::array<unsigned char, sizeof(structLumitunePacket)> bytes;
  std::memcpy(bytes.data(), &packet, sizeof packet);
  return bytes;
}

structLumitunePacket DecodeRecord(std::span<const unsigned char, sizeof(structLumitunePacket)> bytes) {
  structLumitunePacket packet;
  std::memcpy(&packet, bytes.data(), sizeof packet);
  return packet;
}

}  // namespace fmremote
