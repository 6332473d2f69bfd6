// The hotkey's "freq" reading and conversion against the C library's strtod in the "C" locale:
// the first line, at most 127 bytes of it, converted exactly as strtod converts it.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fmbridge.h"
#include "fuzz_scratch.h"

namespace {

void WriteFreq(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("freq", "wb");
  if (f == nullptr) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// What the first line should read as: through the first line feed, at most 127 bytes, up to NUL.
std::string ExpectedLine(const uint8_t* data, size_t size) {
  std::string line;
  for (size_t i = 0; i < size && line.size() < 127; ++i) {
    line.push_back(static_cast<char>(data[i]));
    if (data[i] == '\n') break;
  }
  return std::string(line.c_str());
}

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory("freq-line-fuzz", "freq");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFreq(data, size);
  char line[128];
  bool got = fmbridge::ReadFirstLine("freq", line);
  if (got != (size > 0)) std::abort();
  if (!got) return 0;
  std::string expected = ExpectedLine(data, size);
  if (expected != line) std::abort();
  if (!SameDouble(fmbridge::ParseFrequencyText(line), std::strtod(expected.c_str(), nullptr)))
    std::abort();
  return 0;
}
