// scan.h - fmremote scan: the band stepped across with muted tunings, the signal at each step
// read from the host's published record of its tuner, the stations found looked at again for
// their RDS names, and the tuner put back as it was found.
//
// The scan holds the pipe (and the remotes' turn) from its first tuning to its last, the one
// that puts the tuner back; a host that publishes nothing leaves it nothing to measure with, and
// it says so at once.
#pragma once

#include <string>
#include <vector>

#include "cli_args.h"
#include "text_out.h"

namespace fmremote {

struct ScanReading {
  int hundredths = 0;  // the step asked for
  int signal = 0;      // percent; 0 where the tuner did not take the step
  bool stereo = false;
};

struct ScanStation {
  int hundredths = 0;
  int signal = 0;
  bool stereo = false;
  std::string ps;  // the RDS name as sent; empty when none came
};

// The stations among a sweep's readings, in order: each run of neighbouring steps at or above
// the threshold is one station, at its strongest step (the first of equals).
std::vector<ScanStation> StationsAmong(const std::vector<ScanReading>& readings,
                                       int thresholdPercent);

// "95.00 MHz, signal 100%, stereo, \" 95000.0\"".
std::string DescribeFound(const ScanStation& station);

// Runs the scan; *fatalSignal gets the signal that stopped it (SIGINT, SIGTERM, SIGHUP), once
// the tuner is back, for the caller to end by. Returns an exit code.
int RunScan(const Options& options, TextOut& out, TextOut& err, int* fatalSignal);

}  // namespace fmremote
