// The frequency hotkey: F tunes to the frequency in the file "freq".
#include <locale.h>

#include <cstdio>
#include <cstdlib>

#include "fmbridge.h"
#include "lumitune.h"
#include "textstream.h"

namespace fmbridge {

double ParseFrequencyText(const char* text) {
  // strtod_l in the "C" locale is atof's grammar without the host's decimal comma.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return 0.0;
  double value = strtod_l(text, nullptr, c);
  freelocale(c);
  return value;
}

bool ReadFirstLine(const char* path, char (&line)[128]) {
  // Regular files only, never waiting: a FIFO or a device named "freq" must not hang the host.
  FILE* file = OpenTextStream(path, "r");
  if (file == nullptr) return false;
  bool got = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  return got;
}

}  // namespace fmbridge

using namespace fmbridge;

extern "C" APIRET PLPRESS(unsigned char key, unsigned char /*skey*/) {
  if (Inited == 0) return 0;
  if (key != 'F' && key != 'f') return 0;
  try {
    char line[128];
    if (!ReadFirstLine("freq", line)) return 0;  // nothing to tune to
    Tune(0, lumitune::ToHundredths(ParseFrequencyText(line)));
  } catch (...) {
  }
  return 0;
}
