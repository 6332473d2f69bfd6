// station_index.cc - open addressing, one probe sequence per key, over the kept stations.
#include "station_index.h"

namespace fmremote {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint64_t FrequencyHash(int hundredths) {
  return static_cast<uint64_t>(static_cast<uint32_t>(hundredths)) * 0x9E3779B97F4A7C15ull;
}

uint64_t NameHash(std::string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 0x100000001B3ull;
  return hash * 0x9E3779B97F4A7C15ull;  // the high bits pick the slot
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

size_t SlotsFor(size_t expected) {
  size_t slots = 16;
  while (slots < 2 * expected) slots *= 2;  // at most half full
  return slots;
}

// The slot of the kept station that `same` accepts, else the empty slot where it would go.
template <typename Same>
size_t Probe(const std::vector<int32_t>& slots, uint64_t hash, Same same) {
  const size_t mask = slots.size() - 1;
  size_t slot = static_cast<size_t>(hash >> 32) & mask;
  while (slots[slot] != 0 && !same(slots[slot] - 1)) slot = (slot + 1) & mask;
  return slot;
}

}  // namespace

StationIndex::StationIndex(size_t expected)
    : byFrequency_(SlotsFor(expected)), byName_(SlotsFor(expected)) {}

int StationIndex::WithFrequency(const std::vector<Station>& kept, int hundredths) const {
  size_t slot = Probe(byFrequency_, FrequencyHash(hundredths),
                      [&](int32_t i) { return kept[static_cast<size_t>(i)].hundredths == hundredths; });
  return byFrequency_[slot] - 1;
}

int StationIndex::WithName(const std::vector<Station>& kept, std::string_view name) const {
  size_t slot = Probe(byName_, NameHash(name),
                      [&](int32_t i) { return SameName(kept[static_cast<size_t>(i)].name, name); });
  return byName_[slot] - 1;
}

void StationIndex::Add(const std::vector<Station>& kept) {
  if (2 * (count_ + 1) > byFrequency_.size()) Grow(kept);
  const Station& station = kept.back();
  const auto index = static_cast<int32_t>(kept.size());  // + 1: 0 is empty
  byFrequency_[Probe(byFrequency_, FrequencyHash(station.hundredths), [](int32_t) { return false; })] = index;
  byName_[Probe(byName_, NameHash(station.name), [](int32_t) { return false; })] = index;
  ++count_;
}

// Twice the room, every kept station but the last one (Add's) placed again.
void StationIndex::Grow(const std::vector<Station>& kept) {
  const size_t slots = 2 * byFrequency_.size();
  byFrequency_.assign(slots, 0);
  byName_.assign(slots, 0);
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    const auto index = static_cast<int32_t>(i + 1);
    byFrequency_[Probe(byFrequency_, FrequencyHash(kept[i].hundredths), [](int32_t) { return false; })] = index;
    byName_[Probe(byName_, NameHash(kept[i].name), [](int32_t) { return false; })] = index;
  }
}

}  // namespace fmremote
