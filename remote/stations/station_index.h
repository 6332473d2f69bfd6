// station_index.h - the stations of a file kept so far, found by frequency and by name.
//
// Reading a file checks each station against every one kept before it; this index answers each
// look in constant time, with no allocation per station, so that a file of the whole tuner range
// (16,801 stations) reads in linear time. Names match without regard to the case of ASCII letters.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "stations.h"

namespace fmremote {

class StationIndex {
 public:
  // Room for `expected` stations without growing; more are taken too.
  explicit StationIndex(size_t expected);

  // The kept stations that kept.back() clashes with, by index into kept; -1 when none.
  struct Clash {
    int frequency = -1;
    int name = -1;
  };
  // Looks kept.back() up among the stations before it (one hash and one probe for each key)
  // and adds it when it clashes with none.
  Clash AddUnlessClash(const std::vector<Station>& kept);

 private:
  void Grow(const std::vector<Station>& kept);

  // Each slot: the key's hash in the high 32 bits (a cheap first compare), index + 1 into the
  // kept stations in the low ones; 0: empty.
  std::vector<uint64_t> byFrequency_;
  std::vector<uint64_t> byName_;
  size_t count_ = 0;
};

}  // namespace fmremote
