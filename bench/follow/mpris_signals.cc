// mpris_signals.cc - sd-bus: a match on PropertiesChanged of /org/mpris/MediaPlayer2.
#include "mpris_signals.h"

#include <systemd/sd-bus.h>

namespace bench {
namespace {

// Keeps the last playback status and title that PropertiesChanged signals carried, over a bus
// connection of its own. The constructor connects and adds the match, but nothing is handled by
// itself afterwards: the caller polls Fd for Events and calls Process, which dispatches to
// OnChanged, and that passes the message to Read. Read overwrites the two strings that Status and
// Title return.
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.fmremote";
constexpr char kMatch[] =
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='/org/mpris/MediaPlayer2'";

// The title in a Metadata variant (a{sv}); empty when it has none.
std::string TitleOf(sd_bus_message* m) {
  std::string title;
  if (sd_bus_message_enter_container(m, 'v', "a{sv}") < 0) return title;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* text = nullptr;
    sd_bus_message_read(m, "s", &key);
    // A value that isn't read must be skipped, because sd-bus refuses to leave a container that
    // still has unread contents.
    if (key && std::string(key) == "xesam:title" && sd_bus_message_read(m, "v", "s", &text) >= 0)
      title = text ? text : "";
    else
      sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return title;
}

int OnChanged(sd_bus_message* message, void* self, sd_bus_error*) {
  static_cast<MprisSignals*>(self)->Read(message);
  return 0;
}

}  // namespace

MprisSignals::MprisSignals(const std::string& address) {
  if (sd_bus_new(&bus_) < 0) return;
  if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0 ||
      sd_bus_add_match(bus_, &slot_, kMatch, &OnChanged, this) < 0) {
    // The call returns null, so a failure at any step leaves Connected() false.
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

MprisSignals::~MprisSignals() {
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
}

bool MprisSignals::PlayerThere() {
  sd_bus_message* reply = nullptr;
  // An int, since sd-bus writes a "b" as an int; it stays 0 when the call fails, which then reads
  // as no player.
  int has = 0;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                         kPlayer) >= 0)
    sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  return has != 0;
}

int MprisSignals::Fd() const { return sd_bus_get_fd(bus_); }
short MprisSignals::Events() const { return static_cast<short>(sd_bus_get_events(bus_)); }

void MprisSignals::Process() {
  // Each call handles at most one step, so it repeats until 0 (nothing left) or an error.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

// A signal that names one property leaves the other as it was, while Metadata without a title
// empties title_.
void MprisSignals::Read(sd_bus_message* m) {
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0) return;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* status = nullptr;
    sd_bus_message_read(m, "s", &key);
    std::string name = key ? key : "";
    if (name == "PlaybackStatus" && sd_bus_message_read(m, "v", "s", &status) >= 0)
      status_ = status ? status : "";
    else if (name == "Metadata")
      title_ = TitleOf(m);
    else
      sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
}

}  // namespace bench
