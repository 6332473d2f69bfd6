// flags.h - a bench's command line: flags, each a name followed by its value.
#pragma once

#include <functional>
#include <string_view>

namespace bench {

// Hands each "--name value" pair of argv to `take`, in order. False when a name lacks its value
// or `take` refuses one (an unknown name: it returns false).
inline bool ForEachFlag(int argc, char** argv,
                        const std::function<bool(std::string_view name, const char* value)>& take) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc || !take(argv[i], argv[i + 1])) return false;
  }
  return true;
}

}  // namespace bench
