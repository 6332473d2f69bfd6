// host_volume.h - the sound loop's volume of the host that serves the pipe, for MPRIS's Volume.
//
// The host is the process that serves the pipe (the pid its server keeps beside it). The volume
// is read from its published record's `volume` line (tuner_state.h), which it writes only while
// it runs a sound loop; it is set through its control channel, `<socket>.control.<pid>` beside
// the pipe's socket, with "volume V" (the host's control_socket.h says the rest). A set waits at
// most kHostVolumeWait for the channel (the host makes it just after its modules serve the pipe)
// and the host's answer, and as long again for its record to say the same.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace fmremote {

inline constexpr std::chrono::milliseconds kHostVolumeWait{1000};

// The volume, 0..1; empty, with `error` in words, when no host serves the pipe or it publishes
// no volume (it runs no sound loop).
std::optional<double> HostVolume(std::string& error);
// Sets it (clamped to 0..1 by the host) and returns what the host then has; empty with `error`.
std::optional<double> SetHostVolume(double volume, std::string& error);

// The same, on the control channel at `path` (for tests, and the two above).
std::optional<double> AskVolume(const std::string& path, const std::string& request,
                                std::string& error);

}  // namespace fmremote
