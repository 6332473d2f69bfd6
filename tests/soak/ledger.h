// What the soak's peer sent over each connection, and the check of what the tuner received.
//
// Every record the peer sends has a sequence number of its own, carried in the record itself:
// even numbers are "tune", odd ones "tune muted" (the band byte tells them apart at the tuner),
// and seq / 2 picks one of the 16800 steps of 50 kHz between 60 and 900 MHz, sent as the middle
// of the step so that the divider comes out the same however the product is rounded. So each
// tuning names the record it came from, modulo 33600, far more than a connection ever loses.
//
// Which records must reach the tuner. A record has reached the module when a read of the module
// has taken every one of its bytes out of the socket: from then on it is the module's to keep,
// even when its last bytes came in a later read than its first, or after the peer had gone.
// Bytes still in the socket when the peer goes may yet be read (they are in the module's
// receive queue and a read takes them before it sees the end), or be dropped with the
// connection when the module's next write fails first. The peer learns what was read from the
// kernel: its socket's send queue (SIOCOUTQ) is empty exactly when the module has read all it
// was sent. So for each connection:
//   confirmed = the bytes sent when the peer last saw an empty send queue on a live connection,
//   sent      = every byte handed to the kernel,
// and the records dispatched from it must be its first m records, each once, in order, untorn,
// with confirmed / 9 <= m <= sent / 9. The peer never lets more than 1024 bytes (one read) wait
// unread, so what a disconnect may cost is bounded by one read. A record is never made of bytes
// from two connections: each connection starts on a sequence number of its own, and the
// record cut short by a disconnect is never sent again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link_record.h"
#include "lumitune.h"
#include "fakebus.h"

namespace soak {

using lumitune::kRecordSize;
using fakebus::Tuning;
inline constexpr uint32_t kSteps = 16800;          // 50 kHz steps from 60 to 900 MHz
inline constexpr uint32_t kResidues = 2 * kSteps;  // and muted or not
inline constexpr int32_t kLowestDivider = 1414;    // 60.00 MHz: (6000 + 1070) / 5
// The hotkey tunes to 900 MHz, a divider no soak record uses.
inline constexpr int32_t kHotkeyDivider = 18214;

inline std::string RecordBytes(uint64_t seq) {
  double mhz = 60.0 + 0.05 * static_cast<double>((seq / 2) % kSteps) + 0.025;
  return testutil::Record(seq % 2 ? lumitune::kTuneMuted : lumitune::kTune, mhz);
}

inline uint32_t Residue(uint64_t seq) { return static_cast<uint32_t>(seq % kResidues); }

// The record a tuning came from, modulo kResidues; empty for anything no record of ours makes.
inline std::optional<uint32_t> ResidueOf(const Tuning& t) {
  if (t.control != 0x88 || (t.band != 0xA6 && t.band != 0xAE)) return std::nullopt;
  int32_t step = t.divider - kLowestDivider;
  if (step < 0 || step >= static_cast<int32_t>(kSteps)) return std::nullopt;
  return static_cast<uint32_t>(2 * step + (t.band == 0xAE ? 1 : 0));
}

inline bool IsHotkeyTuning(const Tuning& t) {
  return t.control == 0x88 && t.band == 0xA6 && t.divider == kHotkeyDivider;
}

// The bytes of one connection, generated record by record.
class RecordStream {
 public:
  explicit RecordStream(uint64_t firstSeq) : next_(firstSeq) {}
  // The next n bytes of the stream.
  std::string Take(size_t n) {
    std::string out;
    while (out.size() < n) {
      if (offset_ == current_.size()) {
        current_ = RecordBytes(next_++);
        offset_ = 0;
      }
      size_t take = std::min(n - out.size(), current_.size() - offset_);
      out.append(current_, offset_, take);
      offset_ += take;
    }
    return out;
  }
  // Bytes still missing from the record under way (0 on a record boundary).
  size_t RestOfRecord() const { return current_.size() - offset_; }

 private:
  uint64_t next_;
  std::string current_;
  size_t offset_ = 0;
};

struct Connection {
  uint64_t firstSeq = 0;
  uint64_t sent = 0;       // bytes handed to the kernel
  uint64_t confirmed = 0;  // bytes known to be read by the module
  uint64_t WholeRecords() const { return sent / kRecordSize; }
  // The sequence number the next connection starts at: a record cut short is never resent.
  uint64_t NextSeq() const {
    return firstSeq + WholeRecords() + (sent % kRecordSize ? 1 : 0);
  }
};

struct Verdict {
  std::string fault;  // empty: all is as it must be
  uint64_t sent = 0;
  uint64_t dispatched = 0;
  uint64_t lost = 0;  // whole records sent that were still unread when their connection ended
  uint64_t hotkey = 0;
};

// Walks the tunings against the connections, in order.
inline Verdict Check(const std::vector<Connection>& connections, const std::vector<Tuning>& tunings) {
  Verdict v;
  std::vector<uint32_t> residues;
  for (size_t i = 0; i < tunings.size(); ++i) {
    if (IsHotkeyTuning(tunings[i])) {
      ++v.hotkey;
      continue;
    }
    std::optional<uint32_t> r = ResidueOf(tunings[i]);
    if (!r) {
      std::ostringstream os;
      os << "tuning " << i << " (control " << int{tunings[i].control} << ", band "
         << int{tunings[i].band} << ", divider " << tunings[i].divider
         << ") comes from no record that was sent: a torn record";
      v.fault = os.str();
      return v;
    }
    residues.push_back(*r);
  }
  size_t at = 0;
  for (size_t c = 0; c < connections.size(); ++c) {
    const Connection& conn = connections[c];
    uint64_t m = 0;
    while (at < residues.size() && m < conn.WholeRecords() &&
           residues[at] == Residue(conn.firstSeq + m)) {
      ++at;
      ++m;
    }
    if (std::getenv("VIDORA_SOAK_VERBOSE"))
      std::fprintf(stderr, "connection %zu: first %lu sent %lu confirmed %lu tuned %lu\n", c,
                   (unsigned long)conn.firstSeq, (unsigned long)conn.WholeRecords(),
                   (unsigned long)(conn.confirmed / kRecordSize), (unsigned long)m);
    v.sent += conn.WholeRecords();
    v.dispatched += m;
    v.lost += conn.WholeRecords() - m;
    if (m < conn.confirmed / kRecordSize) {
      std::ostringstream os;
      os << "connection " << c << ": " << m << " of its records dispatched in order, but the module "
         << "had read " << conn.confirmed / kRecordSize << " (of " << conn.WholeRecords()
         << " sent); next tuning: "
         << (at < residues.size() ? std::to_string(residues[at]) : std::string("none"))
         << ", expected " << Residue(conn.firstSeq + m);
      v.fault = os.str();
      return v;
    }
  }
  if (at != residues.size()) {
    std::ostringstream os;
    os << residues.size() - at << " tunings left over after every connection's records, from "
       << "tuning record " << residues[at] << ": a record dispatched twice or out of order";
    v.fault = os.str();
  }
  return v;
}

}  // namespace soak
