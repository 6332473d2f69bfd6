// vidora-host: loads TV-viewer modules and gives them a capture card to drive.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "card_chip.h"
#include "console.h"
#include "control_socket.h"
#include "event_loop.h"
#include "exit_codes.h"
#include "i2c_dev_bus.h"
#include "loaded_sound.h"
#include "loaded_tv_window.h"
#include "lumitune.h"
#include "on_air.h"
#include "plugin_set.h"
#include "rds_reader.h"
#include "radio_sound.h"
#include "services.h"
#include "signal_pipe.h"
#include "simulated_bus.h"
#include "sound_control.h"
#include "stdin_keys.h"
#include "tracing_bus.h"
#include "tuner_publisher.h"
#include "tuner_record.h"
#include "v4l2_radio.h"
#include "watched_bus.h"

namespace vhost {
namespace {

constexpr ULONG kHostVersion = 1;  // the `version` every PLINIT receives
constexpr std::chrono::milliseconds kShownWithin{5000};

// The bus, or null with `error` and the exit status that goes with it. `rds`, with a radio that
// delivers RDS, gets its reader.
std::unique_ptr<I2cBus> OpenBus(const Options& options, std::unique_ptr<RdsReader>& rds,
                                std::string& error, int& status) {
  status = kExitUsage;
  if (!options.i2cDev.empty()) return I2cDevBus::Open(options.i2cDev, error);
  std::optional<OnAir> band;
  if (!options.onAir.empty() && !(band = OnAir::Load(options.onAir, error))) return nullptr;
  std::unique_ptr<V4l2Radio> radio;
  if (!options.radio.empty()) {
    status = kExitRadio;
    radio = V4l2Radio::Open(options.radio, error);
    if (!radio) return nullptr;
    // A build without an RDS decoder says so and goes on (an empty error).
    if (radio->HasRds() && !(rds = RdsReader::Open(radio->Path(), error)) && !error.empty())
      return nullptr;
  }
  return std::make_unique<SimulatedBus>(options.tuner, std::move(radio), std::move(band));
}

// The tuner's record beside the pipe; without a usable pipe directory, none (and a line says so).
std::unique_ptr<TunerRecord> OpenRecord() {
  std::string error;
  auto record = TunerRecord::ForPipe(lumitune::kPipeName, error);
  if (!record) PrintError(error);
  return record;
}

// The sound loop the options ask for: --audio's device, else with --radio the radio's own
// card; null with no error when there is none to run.
std::unique_ptr<LoadedSound> OpenSound(const Options& options, std::string& error) {
  if (options.audio == "none") return nullptr;
  SoundRoute route{options.audio, options.audioOut};
  if (route.capture.empty() && !options.radio.empty()) {
    route.capture = RadioSoundDevice(options.radio);
    if (route.capture.empty()) {
      PrintLine("sound: no sound card beside " + options.radio + "; give --audio DEVICE");
      return nullptr;
    }
  }
  if (route.capture.empty()) return nullptr;
  auto loop = LoadedSound::Open(route, error);
  if (loop) PrintLine("sound: " + loop->State());
  return loop;
}

// The control channel beside the pipe, served from `loop`: without a usable pipe directory
// there is none, and the pipe itself says why.
std::unique_ptr<ControlSocket> OpenControl(EventLoop& loop, ControlSocket::Answer answer) {
  std::string noControl;
  auto control = ControlSocket::ForPipe(lumitune::kPipeName, noControl);
  if (control) control->Attach(loop, std::move(answer));
  return control;
}

int RunSession(const Options& options) {
  std::string error;
  int status = kExitFailure;
  std::unique_ptr<RdsReader> rds;
  auto bus = OpenBus(options, rds, error, status);
  if (!bus) {
    PrintError(error);
    return status;
  }
  auto sound = OpenSound(options, error);  // before the modules: a fault stops the host first
  if (!sound && !error.empty()) {
    PrintError(error);
    return kExitSound;
  }
  auto* simulated = dynamic_cast<SimulatedBus*>(bus.get());
  std::optional<WatchedBus> watched;  // a real adapter: the tuner's state read off its writes
  if (!simulated) watched.emplace(*bus);
  I2cBus& card = watched ? static_cast<I2cBus&>(*watched) : *bus;
  std::optional<TracingBus> trace;
  if (options.verbose) trace.emplace(card);
  CardChip chip(options.verbose);
  ServiceTable services(trace ? static_cast<I2cBus&>(*trace) : card, chip);

  // Outlives the modules, whose threads tune; its record goes when it does.
  TunerPublisher publisher(OpenRecord());
  PluginSet plugins;
  if (!plugins.LoadAll(options.plugins)) return kExitUsage;

  SignalPipe signals;
  EventLoop loop;
  loop.Watch(signals.Fd(), [&] {
    signals.Take();
    loop.Stop();
  });
  if (options.runFor) loop.StopAt(EventLoop::Clock::now() + *options.runFor);
  publisher.Attach(loop);
  if (rds) rds->Attach(loop, publisher);
  // The sound loop's gain and state go in the tuner's record, as each changes.
  auto PublishSound = [&sound, &publisher] {
    if (sound) publisher.Sounded({sound->Volume(), sound->State()});
  };

  KeySink ToModules = [&plugins](unsigned char key, unsigned char skey) {
    plugins.PressAll(key, skey);
  };
  std::optional<StdinKeys> stdin_keys;
  if (!options.keys) stdin_keys.emplace(STDIN_FILENO);

  std::unique_ptr<LoadedTvWindow> tv;
  if (options.window) {
    tv = LoadedTvWindow::Open(options.geometry, error);
    if (!tv) {
      PrintError(error);
      return kExitUsage;
    }
    AttachWindow(loop, *tv, ToModules);
    // The test card shows what the tuner has, as the record says it.
    publisher.Observe([&tv](const TunerState& state) { tv->SetStatus(TunerStateLines(state)); });
  }
  auto Publish = [&publisher](const TunerState& state) { publisher.Tuned(state); };
  if (simulated) simulated->OnTuned(Publish);
  if (watched) {
    // On a real adapter the mute the modules program is what the record says: the sound too.
    watched->OnTuned([&publisher, &sound](const TunerState& state) {
      if (sound && state.muted) sound->SetMuted(*state.muted);
      publisher.Tuned(state);
    });
  }

  if (sound) {
    if (simulated) simulated->OnMuted([&sound](bool muted) { sound->SetMuted(muted); });
    PublishSound();
    sound->Start(PublishSound);
  }

  HWND window = tv ? tv->Id() : 0;
  plugins.InitAll(services.Table(), window, kHostVersion);
  // Once the modules run: making the socket's file costs a start more than anything else it does,
  // and the pipe's first records need none of it.
  auto control = OpenControl(loop, [&sound, &PublishSound](const std::string& request) {
    std::string answer = AnswerControl(request, sound.get());
    PublishSound();
    return answer;
  });
  if (options.keys) {
    // A module may look at the window when its key comes: not before the window shows (a
    // window shown nowhere gets its keys after the wait all the same).
    if (tv) tv->AwaitShown(kShownWithin);
    for (unsigned char key : *options.keys) ToModules(key, 0);
  } else {
    Attach(loop, *stdin_keys, ToModules);
  }

  loop.Run();
  // The window cannot go on without its server, and nor can the session that shows it.
  const bool displayLost = tv && tv->Lost();
  if (displayLost) PrintError("lost the X display " + tv->DisplayName());
  plugins.Finish();
  if (simulated) {
    simulated->OnTuned(nullptr);
    simulated->OnMuted(nullptr);
  }
  if (watched) watched->OnTuned(nullptr);
  sound.reset();  // its thread tells the publisher, which goes first
  return displayLost ? kExitFailure : kExitOk;
}

int Run(int argc, char** argv) {
  // Comes before any output, so that a closed pipe makes a write fail instead of ending the
  // process.
  IgnoreSigpipe();
  ParsedArgs parsed = ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case ParsedArgs::Action::kHelp:
      PrintText(UsageText());
      return kExitOk;
    case ParsedArgs::Action::kVersion:
      PrintText(VersionText());
      return kExitOk;
    case ParsedArgs::Action::kError:
      PrintError(parsed.error);
      PrintNote("Try 'vidora-host --help'.");
      return kExitUsage;
    case ParsedArgs::Action::kRun:
      break;
  }
  return RunSession(parsed.options);
}

}  // namespace
}  // namespace vhost

int main(int argc, char** argv) {
  // Catching here also makes the stack unwind, so the destructors end the modules and restore the
  // terminal before the exit.
  try {
    return vhost::Run(argc, argv);
  } catch (const std::exception& e) {
    vhost::PrintError(e.what());
    return vhost::kExitFailure;
  }
}
