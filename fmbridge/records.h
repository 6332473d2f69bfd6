// records.h - cutting the pipe's byte stream into 9-byte link records.
#pragma once

#include <cstddef>
#include <cstring>

#include "lumitune.h"

namespace fmbridge {

// Fed the bytes of each read in turn; hands out every record they complete, in order. Bytes
// short of a whole record are kept for the next read, so a record split between two reads is
// still read whole. Reset() forgets them: they belong to the connection that sent them.
class RecordCutter {
 public:
  template <typename OnRecord>
  void Feed(const unsigned char* bytes, size_t count, OnRecord&& onRecord) {
    while (count > 0) {
      size_t take = sizeof partial_ - have_;
      if (take > count) take = count;
      std::memcpy(partial_ + have_, bytes, take);
      have_ += take;
      bytes += take;
      count -= take;
      if (have_ == sizeof partial_) {
        have_ = 0;
        onRecord(Decode(partial_));
      }
    }
  }

  void Reset() { have_ = 0; }
  size_t Kept() const { return have_; }

  // The record as it lies on the wire: the command byte, then a little-endian double.
  static structLumitunePacket Decode(const unsigned char (&bytes)[sizeof(structLumitunePacket)]) {
    structLumitunePacket record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
  }

 private:
  unsigned char partial_[sizeof(structLumitunePacket)] = {};
  size_t have_ = 0;
};

}  // namespace fmbridge
