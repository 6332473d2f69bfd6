// mpris_signals.h - the MPRIS player's PropertiesChanged signals, as a client on the bus sees
// them: the last PlaybackStatus and title each signal said.
#pragma once

#include <string>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace bench {

class MprisSignals {
 public:
  // Connects to the bus at `address` and listens to the player's property changes.
  explicit MprisSignals(const std::string& address);
  ~MprisSignals();
  MprisSignals(const MprisSignals&) = delete;
  MprisSignals& operator=(const MprisSignals&) = delete;

  bool Connected() const { return bus_ != nullptr; }
  // True once the player's name is owned on the bus.
  bool PlayerThere();
  int Fd() const;      // to poll for reading
  short Events() const;  // and for these events
  // Handles what came, without waiting.
  void Process();
  const std::string& Status() const { return status_; }
  const std::string& Title() const { return title_; }
  // One PropertiesChanged signal: what it says is kept.
  void Read(::sd_bus_message* message);

 private:

  ::sd_bus* bus_ = nullptr;
  ::sd_bus_slot* slot_ = nullptr;
  std::string status_, title_;
};

}  // namespace bench
