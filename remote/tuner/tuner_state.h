// tuner_state.h - what the host says its tuner is doing: the record it publishes beside the pipe.
//
// Each host process keeps one file, `<socket path>.tuner.<PID>` in the pipe directory, replaced
// whole at every change and removed when it ends. A remote reads the file of the host at the
// other end of its link (LinkSession::PeerPid), and ignores one whose process is not alive:
//
//   vidora-tuner 1
//   pid 4242
//   seq 17
//   tuned 9
//   frequency 95.000
//   muted 0
//   device radio /dev/radio0
//   signal 100
//   stereo 1
//   rds-ps  95000.0
//
// A key is absent while it is unknown; keys this reader does not know are skipped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fmremote {

struct TunerRefusal {
  double mhz = 0.0;  // what was asked for
  double minMHz = 0.0;
  double maxMHz = 0.0;
};

struct TunerState {
  pid_t pid = 0;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> tuned;  // tunings carried out or refused, counted by the host
  std::optional<double> frequencyMHz;
  std::optional<bool> muted;
  std::string device;  // "card", "radio /dev/radio0"; empty when not said
  std::optional<int> signal;  // percent
  std::optional<bool> stereo;
  std::optional<TunerRefusal> refused;  // the last tuning, refused by the device
  std::optional<unsigned> rdsPi;
  std::string rdsPs, rdsPty, rdsRt;  // as sent: a name may start with blanks
  std::optional<double> volume;
  std::string audio;
};

// Empty when the text is not such a record (another first line, a bad value of a known key).
std::optional<TunerState> ParseTunerState(std::string_view text);

// The record's path for the pipe socket at socketPath and the host of that pid.
std::string TunerStatePath(const std::string& socketPath, pid_t pid);
// Whether a process of that pid is there (as this process may see it).
bool ProcessAlive(pid_t pid);
// The record of the host of that pid beside the pipe socket; empty when there is none, it cannot
// be read or parsed, or the host is no longer alive.
std::optional<TunerState> ReadTunerState(const std::string& socketPath, pid_t pid);
// The same for the pipe in use (\PIPE\BROOKTREE in the chosen pipe directory).
std::optional<TunerState> ReadPipeTunerState(pid_t pid);
// The pipe's socket path; empty when it cannot be had.
std::string PipeSocket();

}  // namespace fmremote
