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

  // The kept station on this frequency, or on this name, among `kept`; -1 when none.
  int WithFrequency(const std::vector<Station>& kept, int hundredths) const;
  int WithName(const std::vector<Station>& kept, std::string_view name) const;
  // Adds kept.back().
  void Add(const std::vector<Station>& kept);

 private:
  size_t Slot(const std::vector<int32_t>& slots, uint64_t hash) const;
  void Grow(const std::vector<Station>& kept);

  std::vector<int32_t> byFrequency_;  // index + 1 into the kept stations; 0: empty
  std::vector<int32_t> byName_;
  size_t count_ = 0;
};

}  // namespace fmremote
