// host_volume.h - the sound loop's volume of the host that serves the pipe, for MPRIS's Volume.
//
// The host is the process that serves the pipe (the pid its server keeps beside it); its control
// channel is `<socket>.control.<pid>` beside the pipe's socket, one request a connection:
// "volume" reads the gain its sound loop moves to, "volume V" sets it (the host's control
// channel, control_socket.h on its side, says the rest). Each call waits at most kWait for the
// host's answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace fmremote {

inline constexpr std::chrono::milliseconds kHostVolumeWait{1000};

// The volume, 0..1; empty, with `error` in words, when no host serves the pipe, it runs no
// sound loop, or it does not answer.
std::optional<double> HostVolume(std::string& error);
// Sets it (clamped to 0..1 by the host) and returns what the host then has; empty with `error`.
std::optional<double> SetHostVolume(double volume, std::string& error);

// The same, on the control channel at `path` (for tests, and the two above).
std::optional<double> AskVolume(const std::string& path, const std::string& request,
                                std::string& error);

}  // namespace fmremote
