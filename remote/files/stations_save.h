// stations_save.h - stations a scan found, merged into the user's stations file.
//
// The user's own lines stay as they are, in their order, byte for byte; the stations the file
// does not have yet (by frequency) follow them, one a line, under a comment, each named by its
// RDS programme service name where it sent one that the file can hold and no station has yet,
// else by its frequency ("FM 95.50"). The file is replaced whole or not at all (a temporary file
// beside it, synced, renamed over it), keeping its mode; a stations file that is a symbolic
// link is replaced where it points.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stations.h"

namespace fmremote {

struct FoundStation {
  int hundredths = 0;
  std::string ps;  // the RDS name as sent; empty when none
};

// The new text: `text` (the file as it is, whose stations are `list`) with the stations of
// `found` that it has not got appended; *added gets how many.
std::string MergedStationsText(std::string_view text, const StationList& list,
                               const std::vector<FoundStation>& found, int* added);

// Merges them into the file at `path` (missing: made); false, with the reason in *error, when
// the file cannot be read or replaced, which then stands as it was.
bool SaveFoundStations(const std::filesystem::path& path, const StationList& list,
                       const std::vector<FoundStation>& found, int* added, std::string* error);

}  // namespace fmremote
