// vidora-host: loads TV-viewer modules and gives them a capture card to drive.
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "card_chip.h"
#include "console.h"
#include "event_loop.h"
#include "exit_codes.h"
#include "i2c_dev_bus.h"
#include "plugin_set.h"
#include "services.h"
#include "signal_pipe.h"
#include "simulated_bus.h"
#include "stdin_keys.h"
#include "tracing_bus.h"
#include "tuning_notice.h"
#include "tv_window.h"

namespace vhost {
namespace {

constexpr ULONG kHostVersion = 1;  // the `version` every PLINIT receives

std::unique_ptr<I2cBus> open_bus(const Options& options, std::string& error) {
  if (options.i2c_dev.empty()) return std::make_unique<SimulatedBus>(options.tuner);
  return I2cDevBus::open(options.i2c_dev, error);
}

int run_session(const Options& options) {
  std::string error;
  auto bus = open_bus(options, error);
  if (!bus) {
    print_error(error);
    return kExitUsage;
  }
  std::optional<TracingBus> trace;
  if (options.verbose) trace.emplace(*bus);
  CardChip chip(options.verbose);
  ServiceTable services(trace ? static_cast<I2cBus&>(*trace) : *bus, chip);

  std::optional<TuningNotice> tuned;  // outlives the modules, whose threads may post to it
  PluginSet plugins;
  if (!plugins.load_all(options.plugins)) return kExitUsage;

  SignalPipe signals;
  EventLoop loop;
  loop.watch(signals.fd(), [&] {
    signals.take();
    loop.stop();
  });
  if (options.run_for) loop.stop_at(EventLoop::Clock::now() + *options.run_for);

  KeySink to_modules = [&plugins](unsigned char key, unsigned char skey) {
    plugins.press_all(key, skey);
  };
  std::optional<StdinKeys> stdin_keys;
  if (!options.keys) stdin_keys.emplace(STDIN_FILENO);

  std::unique_ptr<TvWindow> tv;
  if (options.window) {
    tv = TvWindow::Open(options.geometry, error);
    if (!tv) {
      print_error(error);
      return kExitUsage;
    }
    AttachWindow(loop, *tv, to_modules);
  }
  // The test card shows what the simulated tuner is tuned to.
  auto* simulated = dynamic_cast<SimulatedBus*>(bus.get());
  if (tv && simulated) {
    tuned.emplace();
    simulated->on_tuned([&tuned](const std::string& text) { tuned->post(text); });
    loop.watch(tuned->fd(), [&] { tv->SetStatus("tuned to " + tuned->take()); });
  }

  HWND window = tv ? tv->Id() : 0;
  plugins.init_all(services.table(), window, kHostVersion);
  if (options.keys)
    for (unsigned char key : *options.keys) to_modules(key, 0);
  else
    attach(loop, *stdin_keys, to_modules);

  loop.run();
  // The window cannot go on without its server, and nor can the session that shows it.
  const bool display_lost = tv && tv->Lost();
  if (display_lost) print_error("lost the X display " + tv->DisplayName());
  plugins.finish();
  if (simulated) simulated->on_tuned(nullptr);
  return display_lost ? kExitFailure : kExitOk;
}

int run(int argc, char** argv) {
  ignore_sigpipe();
  ParsedArgs parsed = parse_args(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case ParsedArgs::Action::help:
      print_text(usage_text());
      return kExitOk;
    case ParsedArgs::Action::version:
      print_text(version_text());
      return kExitOk;
    case ParsedArgs::Action::error:
      print_error(parsed.error);
      print_note("Try 'vidora-host --help'.");
      return kExitUsage;
    case ParsedArgs::Action::run:
      break;
  }
  return run_session(parsed.options);
}

}  // namespace
}  // namespace vhost

int main(int argc, char** argv) {
  try {
    return vhost::run(argc, argv);
  } catch (const std::exception& e) {
    vhost::print_error(e.what());
    return vhost::kExitFailure;
  }
}
