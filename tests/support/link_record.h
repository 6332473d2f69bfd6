// link_record.h - a link record as a byte string, for tests that build streams by concatenation
// and cut them anywhere. The encoding is the protocol's own.
#pragma once

#include <string>

#include "lumitune.h"

namespace testutil {

inline std::string Record(unsigned char command, double mhz) {
  lumitune::RecordBytes bytes = lumitune::EncodeRecord(command, mhz);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testutil
