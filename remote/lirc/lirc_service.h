// lirc_service.h - `fmremote lirc`: the buttons of an infrared remote, as lircd reads them, turned
// into the remote's own commands.
//
// The user's lircrc says which button does what (its entries for `prog = fmremote`, read with
// LIRC's client library, which also applies their `repeat`, `delay` and mode rules); with no
// lircrc, the built-in mapping of lirc_buttons.h serves. A config that is not ours is named with
// its file and line at the start and ignored. Like the MPRIS service, the client holds the pipe
// only while it tunes, each tuning goes from the files as they are then and is kept in the state
// file; presses that come during a tuning leave only the last one waiting, never a queue.
// Without lircd (not there yet, or gone), it says so once on standard error and tries again
// every few seconds. SIGINT and SIGTERM end it, after the tuning on its way.
#pragma once

#include <chrono>
#include <ostream>

#include "cli_args.h"

namespace fmremote {

// Where lircd listens unless LIRC_SOCKET_PATH or --lirc-socket says otherwise: its default.
inline constexpr char kLircdDefaultSocket[] = "/run/lirc/lircd";
inline constexpr std::chrono::seconds kLircdRetry{3};

// Runs until SIGINT, SIGTERM or SIGHUP; returns an exit code. Logs on err.
int RunLirc(const Options& options, std::ostream& err);

}  // namespace fmremote
