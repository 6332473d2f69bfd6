// station_index.cc - open addressing, one probe sequence per key, over the kept stations.
#include "station_index.h"

#include <cstring>

namespace fmremote {
namespace {

uint64_t FrequencyHash(int hundredths) {
  return static_cast<uint64_t>(static_cast<uint32_t>(hundredths)) * 0x9E3779B97F4A7C15ull;
}

constexpr uint64_t kBytes(unsigned char byte) { return 0x0101010101010101ull * byte; }

// Eight bytes at once, ASCII capitals made small; other bytes (UTF-8's too) left as they are.
uint64_t LowerWord(uint64_t word) {
  const uint64_t low = word & kBytes(0x7F);
  const uint64_t aboveZ = low + kBytes(0x7F - 'Z');  // high bit: the byte is past 'Z'
  const uint64_t fromA = low + kBytes(0x80 - 'A');   // high bit: the byte is 'A' or past it
  const uint64_t upper = ~word & (fromA ^ aboveZ) & kBytes(0x80);
  return word | (upper >> 2);
}

// The bytes of name from `at`, up to eight, small case, zero past the end.
uint64_t WordAt(std::string_view name, size_t at) {
  uint64_t word = 0;
  std::memcpy(&word, name.data() + at, std::min<size_t>(8, name.size() - at));
  return LowerWord(word);
}

uint64_t NameHash(std::string_view name) {
  uint64_t hash = name.size() * 0x9E3779B97F4A7C15ull;
  for (size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ WordAt(name, at)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  return hash * 0x9E3779B97F4A7C15ull;  // the high bits pick the slot
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); at += 8)
    if (WordAt(a, at) != WordAt(b, at)) return false;
  return true;
}

size_t SlotsFor(size_t expected) {
  size_t slots = 16;
  while (slots < 2 * expected) slots *= 2;  // at most half full
  return slots;
}

uint64_t Tag(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }

// The slot of the kept station that `same` accepts, else the empty slot where it would go.
template <typename Same>
size_t Probe(const std::vector<uint64_t>& slots, uint64_t hash, Same same) {
  const size_t mask = slots.size() - 1;
  size_t slot = static_cast<size_t>(hash >> 32) & mask;
  for (; slots[slot] != 0; slot = (slot + 1) & mask)
    if (Tag(slots[slot]) == Tag(hash) && same(static_cast<size_t>(slots[slot] & 0xFFFFFFFFu) - 1))
      break;
  return slot;
}

int Found(const std::vector<uint64_t>& slots, size_t slot) {
  return static_cast<int>(slots[slot] & 0xFFFFFFFFu) - 1;
}

constexpr auto kNone = [](size_t) { return false; };

}  // namespace

StationIndex::StationIndex(size_t expected)
    : byFrequency_(SlotsFor(expected)), byName_(SlotsFor(expected)) {}

StationIndex::Clash StationIndex::AddUnlessClash(const std::vector<Station>& kept) {
  if (2 * (count_ + 1) > byFrequency_.size()) Grow(kept);
  const Station& station = kept.back();
  const uint64_t frequencyHash = FrequencyHash(station.hundredths);
  const size_t frequencySlot = Probe(byFrequency_, frequencyHash, [&](size_t i) {
    return kept[i].hundredths == station.hundredths;
  });
  Clash clash;
  clash.frequency = Found(byFrequency_, frequencySlot);
  if (clash.frequency >= 0) return clash;
  const uint64_t nameHash = NameHash(station.name);
  const size_t nameSlot =
      Probe(byName_, nameHash, [&](size_t i) { return SameName(kept[i].name, station.name); });
  clash.name = Found(byName_, nameSlot);
  if (clash.name >= 0) return clash;
  const uint64_t index = kept.size();  // + 1: 0 is empty
  byFrequency_[frequencySlot] = Tag(frequencyHash) | index;
  byName_[nameSlot] = Tag(nameHash) | index;
  ++count_;
  return clash;
}

// Twice the room, every kept station but the last one (the one being added) placed again.
void StationIndex::Grow(const std::vector<Station>& kept) {
  const size_t slots = 2 * byFrequency_.size();
  byFrequency_.assign(slots, 0);
  byName_.assign(slots, 0);
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    const uint64_t index = i + 1;
    const uint64_t frequencyHash = FrequencyHash(kept[i].hundredths);
    const uint64_t nameHash = NameHash(kept[i].name);
    byFrequency_[Probe(byFrequency_, frequencyHash, kNone)] = Tag(frequencyHash) | index;
    byName_[Probe(byName_, nameHash, kNone)] = Tag(nameHash) | index;
  }
}

}  // namespace fmremote
