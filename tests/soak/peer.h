// The soak's remote controller: connections to the module's pipe, paced to the module's one
// read a second, ended abruptly at random points; and, for the takeover run, a pipe of its own
// that the module joins and that the peer then abandons.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ledger.h"

namespace soak {

using Clock = std::chrono::steady_clock;

struct PeerFigures {
  uint64_t connections = 0;
  uint64_t chunks = 0;
  uint64_t midRecordCloses = 0;  // connections ended with a record cut short
  uint64_t takeovers = 0;        // times the module took the pipe over from the peer
};

class Peer {
 public:
  // `hostTick` runs on the peer's thread every few milliseconds: the host's own work.
  Peer(uint32_t seed, std::function<void()> hostTick);

  // As a client of the module's pipe: connects, sends, drops the connection, reconnects, until
  // `until`. The module must be serving the pipe (or about to).
  void ClientSessions(Clock::time_point until);

  // Creates the pipe; once `startModule` has started the module, waits for it to join as a
  // client, sends it records in bursts and waits for each burst to be tuned, then abandons the
  // pipe with a record cut short. False (with a message) when the module did not join or tune.
  bool ServeUntilAbandon(const std::function<void()>& startModule, std::string* error);

  const std::vector<Connection>& Connections() const { return connections_; }
  const PeerFigures& Figures() const { return figures_; }

 private:
  bool OneClientSession(Clock::time_point until);
  size_t Uniform(size_t low, size_t high);
  void Pause(std::chrono::milliseconds ms);

  std::mt19937 random_;
  std::function<void()> hostTick_;
  std::vector<Connection> connections_;
  uint64_t nextSeq_ = 0;
  PeerFigures figures_;
};

}  // namespace soak
