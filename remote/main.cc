// main.cc - fmremote: the remote controller of the FM radio module.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli_args.h"
#include "commands.h"
#include "helper_program.h"
#include "interactive.h"
#include "terminal.h"

namespace {

// Both ends must be terminals: with input or output redirected, the usage goes to standard error
// instead and the exit code is kExitUsage.
int Interactive(const fmremote::Options& options) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::cerr << "fmremote: no command given and no terminal for the interactive radio\n\n"
              << fmremote::UsageText();
    return fmremote::kExitUsage;
  }
  int fatalSignal = 0;
  int code = fmremote::RunInteractive(options, &fatalSignal, std::cerr);
  // Raised again only after RunInteractive has returned; zero means no signal was reported and the
  // code is returned as it is.
  if (fatalSignal != 0) fmremote::SignalWatch::ResendFatal(fatalSignal);
  return code;
}

int Run(int argc, char** argv) {
  // The views point into argv's own strings, which last as long as the process.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fmremote::ParseOutcome parsed = fmremote::ParseArgs(args);
  if (!parsed.options) {
    std::cerr << "fmremote: " << parsed.error << "\n(fmremote --help shows the usage)\n";
    return fmremote::kExitUsage;
  }
  const fmremote::Options& options = *parsed.options;
  switch (options.command) {
    case fmremote::Command::Help: std::cout << fmremote::UsageText(); return fmremote::kExitOk;
    case fmremote::Command::Version:
      std::cout << fmremote::VersionText();
      return fmremote::kExitOk;
    // These seven share one function, which gets the whole options and so can tell the commands
    // apart.
    case fmremote::Command::Tune:
    case fmremote::Command::Up:
    case fmremote::Command::Down:
    case fmremote::Command::Next:
    case fmremote::Command::Previous:
    case fmremote::Command::Mute:
    case fmremote::Command::Unmute: return fmremote::RunTuning(options, std::cout, std::cerr);
    case fmremote::Command::Stations: return fmremote::RunStations(options, std::cout, std::cerr);
    case fmremote::Command::Status: return fmremote::RunStatus(options, std::cout, std::cerr);
    // The services are programs of their own: their libraries are loaded only by them.
    case fmremote::Command::Mpris: return fmremote::ExecHelper("fmremote-mpris", argv, std::cerr);
    // Helpers are handed the original argv, not the options parsed here.
    case fmremote::Command::Lirc: return fmremote::ExecHelper("fmremote-lirc", argv, std::cerr);
    case fmremote::Command::Interactive: return Interactive(options);
  }
  // Reached only by a value outside the cases above. With no default label, compilers can warn
  // when a new Command is left out.
  return fmremote::kExitUsage;
}

}  // namespace

// Exceptions stop here, since one leaving main would end the process through std::terminate.
// Either handler prints a line and falls through to kExitNoAnswer.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fmremote: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "fmremote: unexpected failure\n";
  }
  return fmremote::kExitNoAnswer;
}
