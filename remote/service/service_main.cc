// service_main.cc - a service program's command line.
#include "service_main.h"

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

namespace fmremote {

int ServiceMain(int argc, char** argv, Command command, const char* commandName, ServiceRun run) {
  try {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParseOutcome parsed = ParseArgs(args);
    if (!parsed.options) {
      std::cerr << "fmremote: " << parsed.error << "\n(fmremote --help shows the usage)\n";
      return kExitUsage;
    }
    if (parsed.options->command != command) {
      std::cerr << "fmremote: this program serves `fmremote " << commandName
                << "` only; run fmremote for the other commands\n";
      return kExitUsage;
    }
    return run(*parsed.options, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "fmremote: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "fmremote: unexpected failure\n";
  }
  return kExitNoAnswer;
}

}  // namespace fmremote
