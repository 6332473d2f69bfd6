// main.cc - fmremote: the remote controller of the FM radio module.
#include <malloc.h>
#include <unistd.h>

#include <exception>
#include <string_view>
#include <vector>

#include "cli_args.h"
#include "commands.h"
#include "helper_program.h"
#include "interactive.h"
#include "pipe_place.h"
#include "scan.h"
#include "terminal.h"
#include "text_out.h"

namespace {

using fmremote::TextOut;

constexpr char kUsageHint[] = "(fmremote --help shows the usage)\n";

int Interactive(const fmremote::Options& options, TextOut& err) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    err << "fmremote: no command given and no terminal for the interactive radio\n"
        << kUsageHint;
    return fmremote::kExitUsage;
  }
  int fatalSignal = 0;
  int code = fmremote::RunInteractive(options, &fatalSignal, err);
  err.Flush();  // the signal below ends the program before any destructor runs
  if (fatalSignal != 0) fmremote::SignalWatch::ResendFatal(fatalSignal);
  return code;
}

int Scan(const fmremote::Options& options, TextOut& out, TextOut& err) {
  int fatalSignal = 0;
  int code = fmremote::RunScan(options, out, err, &fatalSignal);
  out.Flush();
  err.Flush();  // the signal below ends the program before any destructor runs
  if (fatalSignal != 0) fmremote::SignalWatch::ResendFatal(fatalSignal);
  return code;
}

int Run(int argc, char** argv, TextOut& out, TextOut& err) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fmremote::ParseOutcome parsed = fmremote::ParseArgs(args);
  if (!parsed.options) {
    err << "fmremote: " << parsed.error << "\n" << kUsageHint;
    return fmremote::kExitUsage;
  }
  const fmremote::Options& options = *parsed.options;
  switch (options.command) {
    case fmremote::Command::Help: out << fmremote::UsageText(os2::ChosenPipeDirectory()); return fmremote::kExitOk;
    case fmremote::Command::Version:
      out << fmremote::VersionText();
      return fmremote::kExitOk;
    case fmremote::Command::Tune:
    case fmremote::Command::Up:
    case fmremote::Command::Down:
    case fmremote::Command::Next:
    case fmremote::Command::Previous:
    case fmremote::Command::Mute:
    case fmremote::Command::Unmute: return fmremote::RunTuning(options, out, err);
    case fmremote::Command::Stations: return fmremote::RunStations(options, out, err);
    case fmremote::Command::Status: return fmremote::RunStatus(options, out, err);
    case fmremote::Command::Scan: return Scan(options, out, err);
    // The services are programs of their own: their libraries are loaded only by them.
    case fmremote::Command::Mpris: return fmremote::ExecHelper("fmremote-mpris", argv, err);
    case fmremote::Command::Lirc: return fmremote::ExecHelper("fmremote-lirc", argv, err);
    case fmremote::Command::Interactive: return Interactive(options, err);
  }
  return fmremote::kExitUsage;
}

}  // namespace

// The commands write through TextOut, never an iostream: see text_out.h.
int main(int argc, char** argv) {
  // A tuning writes its state on a short thread of its own (state_keeper.h): the allocator's
  // arena for a second thread would cost the command more than that thread's work.
  ::mallopt(M_ARENA_MAX, 1);
  TextOut out(STDOUT_FILENO);
  TextOut err(STDERR_FILENO);
  try {
    return Run(argc, argv, out, err);
  } catch (const std::exception& e) {
    err << "fmremote: " << e.what() << "\n";
  } catch (...) {
    err << "fmremote: unexpected failure\n";
  }
  return fmremote::kExitNoAnswer;
}
