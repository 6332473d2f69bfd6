// mpris_service.h - `fmremote mpris`: the radio as an MPRIS 2 player on the session bus.
//
// Owns org.mpris.MediaPlayer2.fmremote and serves org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2, so that media keys, sound applets,
// playerctl and phone remotes drive the radio: Next and Previous go to the next and previous
// station, Play unmutes, Pause and Stop mute, PlayPause toggles. PlaybackStatus is "Playing"
// when unmuted and "Paused" when muted ("Stopped" while nothing is current); Metadata holds
// mpris:trackid and xesam:title, the station's name or the frequency.
//
// The service shares the state file with the other commands. It holds the pipe only while it
// tunes (join, send, see the module take it, leave), on a thread of its own so that the bus is
// answered meanwhile; calls that come during a tuning wait their turn and are answered when
// their own tuning is done. It learns of tunings made by the other commands from inotify on
// the state file's directory (the file is replaced by a rename) and says so with
// PropertiesChanged, as it does for its own.
#pragma once

#include <ostream>

#include "cli_args.h"

namespace fmremote {

inline constexpr char kMprisBusName[] = "org.mpris.MediaPlayer2.fmremote";
inline constexpr char kMprisObjectPath[] = "/org/mpris/MediaPlayer2";

// Runs until SIGINT, SIGTERM or SIGHUP; returns an exit code. Logs on err.
int RunMpris(const Options& options, std::ostream& err);

}  // namespace fmremote
