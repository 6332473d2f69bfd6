// mpris_service.cc - `fmremote mpris` over sd-bus, in one sd-event loop: the bus, SIGINT,
// SIGTERM and SIGHUP, inotify on the state file's (and the stations file's) directory, and the end of
// each tuning, which runs on a thread of its own, and the host's record of its tuner (its changes,
// and the host's end).
#include "mpris_service.h"

#include <signal.h>
#include <sys/inotify.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "host_volume.h"
#include "service_tuning.h"
#include "tuner_watch.h"
#include "tuner_words.h"

namespace fmremote {
namespace {

constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kTrackPrefix[] = "/org/vidora/fmremote/frequency/";  // then the hundredths
constexpr char kIdentity[] = "fmremote FM radio";
constexpr char kErrorNoAnswer[] = "org.vidora.fmremote.Error.NoAnswer";
constexpr char kErrorRefused[] = "org.vidora.fmremote.Error.Refused";
constexpr char kErrorStopping[] = "org.vidora.fmremote.Error.Stopping";
constexpr char kErrorNoSound[] = "org.vidora.fmremote.Error.NoSound";

// How often the service looks whether a module answers, while nothing else goes over the pipe:
// PlaybackStatus is Stopped while none does. Each look holds the pipe until the module's next
// presence record, up to a cycle of its own.
constexpr uint64_t kLookEveryUsec = 10'000'000;

constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct EventUnref {
  void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct SourceUnref {
  void operator()(sd_event_source* source) const { sd_event_source_unref(source); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Source = std::unique_ptr<sd_event_source, SourceUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

std::string Errno(int negative) { return std::strerror(-negative); }

// What the bus has been told, to tell it again only what changed.
struct Shown {
  std::string status;
  std::string trackId;
  std::string title;
  std::string text;  // the station's radiotext, as the host publishes it
  bool operator==(const Shown&) const = default;
};

struct Call {
  Change change;
  const char* method;
  sd_bus_message* message;  // one reference, given back once answered
};

class Service {
 public:
  Service(const Options& options, std::ostream& err) : options_(options), err_(err) {}
  ~Service() {
    for (Call& call : queue_) sd_bus_message_unref(call.message);
    if (worker_.Running() && !worker_.Looking()) sd_bus_message_unref(job_.message);
    doneSource_.reset();  // before its descriptor goes
  }

  int Run();

  // From the vtables.
  int Enqueue(sd_bus_message* message, Change change, const char* method);
  int AppendPlaybackStatus(sd_bus_message* reply) const {
    return sd_bus_message_append(reply, "s", Current().status.c_str());
  }
  int AppendMetadata(sd_bus_message* reply) const {
    Shown shown = Current();
    if (shown.title.empty())
      return sd_bus_message_append(reply, "a{sv}", 1, "mpris:trackid", "o", shown.trackId.c_str());
    if (shown.text.empty())
      return sd_bus_message_append(reply, "a{sv}", 2, "mpris:trackid", "o",
                                   shown.trackId.c_str(), "xesam:title", "s", shown.title.c_str());
    // The radiotext where applets show a track's artist, under its title.
    return sd_bus_message_append(reply, "a{sv}", 3, "mpris:trackid", "o", shown.trackId.c_str(),
                                 "xesam:title", "s", shown.title.c_str(), "xesam:artist", "as",
                                 1, shown.text.c_str());
  }

 private:
  int Start();
  bool WatchStateDirectory();
  void WatchStationsDirectory();
  Shown Current() const;
  void AnnounceIfChanged();
  // The record's volume; -1 without a record or a sound loop.
  double RecordVolume() const { return record_ && record_->volume ? *record_->volume : -1.0; }
  void StartNextCall();
  void FinishJob();
  void FinishCall(const LinkOutcome& outcome);
  void Answer(Call& call, const char* errorName, const std::string& error);
  void BeginQuit(int signo = 0);

  static int OnStateEvent(sd_event_source*, const inotify_event* event, void* self);
  static int OnStationsEvent(sd_event_source*, const inotify_event* event, void* self);
  static int OnJobDone(sd_event_source*, int, uint32_t, void* self);
  static int OnSignal(sd_event_source*, const signalfd_siginfo*, void* self);
  static int OnLookTimer(sd_event_source*, uint64_t, void* self);
  static int OnTunerEvent(sd_event_source*, int, uint32_t, void* self);
  void WatchHost(pid_t host);
  void FollowTuner();

  const Options& options_;
  std::ostream& err_;
  ServiceFiles held_{"fmremote mpris", {}, {}};
  RemoteFiles& files_ = held_.files;
  Shown shown_;

  std::deque<Call> queue_;
  Call job_{};  // the call whose tuning the worker has on its way; none during a look
  TuningWorker worker_;
  bool moduleAnswers_ = false;  // at the last tuning or look
  // The host found on the last link, its record followed: what its tuner has and receives.
  std::optional<TunerWatch> tuner_;
  std::optional<TunerState> record_;
  bool lookDue_ = true;
  bool quitting_ = false;

  // Destroyed in reverse: the sources and slots go before the bus and the loop.
  std::unique_ptr<sd_event, EventUnref> event_;
  std::unique_ptr<sd_bus, BusClose> bus_;
  Slot rootSlot_;
  Slot playerSlot_;
  Source stateWatch_;
  Source stationsWatch_;
  Source doneSource_;
  Source lookTimer_;
  Source tunerSource_;  // before tuner_ goes: declared after it
  Source signalSources_[3];
};

Service* Self(void* userdata) { return static_cast<Service*>(userdata); }

// --- the vtables -------------------------------------------------------------------------------

template <bool kValue>
int GetBool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "b", kValue ? 1 : 0);
}

int GetOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
           sd_bus_error*) {
  return sd_bus_message_append(reply, "d", 1.0);
}

int GetZeroPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
  return sd_bus_message_append(reply, "x", int64_t{0});
}

int GetNone(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kIdentity);
}

int GetPlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* self, sd_bus_error*) {
  return Self(self)->AppendPlaybackStatus(reply);
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                void* self, sd_bus_error*) {
  return Self(self)->AppendMetadata(reply);
}

// Volume is the gain of the host's sound loop, read back from the host; 1 while it runs none.
int GetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  std::string ignored;
  return sd_bus_message_append(reply, "d", HostVolume(ignored).value_or(1.0));
}

// A new Volume goes to the host's sound loop; without one (no host, no --audio) the set fails.
int SetVolume(sd_bus* bus, const char* path, const char* interface, const char*,
              sd_bus_message* value, void*, sd_bus_error* error) {
  double volume = 0;
  int r = sd_bus_message_read(value, "d", &volume);
  if (r < 0) return r;
  std::string why;
  if (!SetHostVolume(volume, why))
    return sd_bus_error_setf(error, kErrorNoSound, "no volume to set: %s", why.c_str());
  return sd_bus_emit_properties_changed(bus, path, interface, "Volume", nullptr);
}

// Rate is writable by the interface; the radio has no other, so a new value is read and left
// alone.
int SetIgnored(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
               sd_bus_error*) {
  double ignored = 0;
  return sd_bus_message_read(value, "d", &ignored);
}

int ReplyNothing(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(message, "");
}

int ReplySeekNothing(sd_bus_message* message, void*, sd_bus_error*) {
  int64_t offset = 0;
  int r = sd_bus_message_read(message, "x", &offset);
  if (r < 0) return r;
  return sd_bus_reply_method_return(message, "");  // CanSeek is false: nothing happens
}

int ReplySetPositionNothing(sd_bus_message* message, void*, sd_bus_error*) {
  const char* track = nullptr;
  int64_t position = 0;
  int r = sd_bus_message_read(message, "ox", &track, &position);
  if (r < 0) return r;
  return sd_bus_reply_method_return(message, "");
}

int ReplyOpenUri(sd_bus_message* message, void*, sd_bus_error* error) {
  const char* uri = nullptr;
  int r = sd_bus_message_read(message, "s", &uri);
  if (r < 0) return r;
  return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED,
                          "the radio opens no URI: SupportedUriSchemes is empty");
}

template <Change kChange>
int OnChange(sd_bus_message* message, void* self, sd_bus_error*) {
  return Self(self)->Enqueue(message, kChange, sd_bus_message_get_member(message));
}

constexpr uint64_t kUnprivileged = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", ReplyNothing, kUnprivileged),  // CanRaise is false
    SD_BUS_METHOD("Quit", "", "", ReplyNothing, kUnprivileged),   // CanQuit is false
    SD_BUS_PROPERTY("CanQuit", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetNone, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetNone, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", OnChange<Change::Next>, kUnprivileged),
    SD_BUS_METHOD("Previous", "", "", OnChange<Change::Previous>, kUnprivileged),
    SD_BUS_METHOD("Pause", "", "", OnChange<Change::Mute>, kUnprivileged),
    SD_BUS_METHOD("PlayPause", "", "", OnChange<Change::Toggle>, kUnprivileged),
    SD_BUS_METHOD("Stop", "", "", OnChange<Change::Mute>, kUnprivileged),
    SD_BUS_METHOD("Play", "", "", OnChange<Change::Play>, kUnprivileged),
    SD_BUS_METHOD("Seek", "x", "", ReplySeekNothing, kUnprivileged),
    SD_BUS_METHOD("SetPosition", "ox", "", ReplySetPositionNothing, kUnprivileged),
    SD_BUS_METHOD("OpenUri", "s", "", ReplyOpenUri, kUnprivileged),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetPlaybackStatus, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Rate", "d", GetOne, SetIgnored, 0, kEmits | kUnprivileged),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetVolume, SetVolume, 0, kEmits | kUnprivileged),
    SD_BUS_PROPERTY("Position", "x", GetZeroPosition, 0, 0),  // never signalled, as MPRIS says
    SD_BUS_PROPERTY("MinimumRate", "d", GetOne, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", GetOne, 0, kConst),
    SD_BUS_PROPERTY("CanGoNext", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanPlay", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanPause", "b", GetBool<true>, 0, kConst),
    SD_BUS_PROPERTY("CanSeek", "b", GetBool<false>, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", GetBool<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

// --- the service -------------------------------------------------------------------------------

Shown Service::Current() const {
  // A host that publishes its tuner's state says what plays, whoever tuned it.
  if (std::optional<Tuning> real = record_ ? TunerTuning(*record_) : std::nullopt) {
    std::string name = TunerStationName(*record_, files_.stations);
    return {!moduleAnswers_ ? "Stopped" : real->muted ? "Paused" : "Playing",
            kTrackPrefix + std::to_string(real->hundredths),
            name.empty() ? FormatMHz(real->hundredths) : name, record_->rdsRt};
  }
  if (!files_.current) return {"Stopped", kNoTrack, {}, {}};
  const Tuning& tuning = *files_.current;
  const Station* station = files_.stations.At(tuning.hundredths);
  // While no module answers, nothing plays, whatever was tuned last.
  return {!moduleAnswers_ ? "Stopped" : tuning.muted ? "Paused" : "Playing",
          kTrackPrefix + std::to_string(tuning.hundredths),
          station ? station->name : FormatMHz(tuning.hundredths), {}};
}

// The host at the other end of the link: its record, and its end, are followed from now on.
void Service::WatchHost(pid_t host) {
  if (host <= 0 || (tuner_ && tuner_->Host() == host)) return;
  tunerSource_.reset();
  tuner_.emplace(PipeSocket(), host);
  sd_event_source* source = nullptr;
  if (sd_event_add_io(event_.get(), &source, tuner_->Fd(), EPOLLIN, OnTunerEvent, this) >= 0)
    tunerSource_.reset(source);
  record_ = tuner_->Read();
}

int Service::OnTunerEvent(sd_event_source*, int, uint32_t, void* userdata) {
  Self(userdata)->FollowTuner();
  return 0;
}

void Service::FollowTuner() {
  const double volume = RecordVolume();
  TunerEvents events = tuner_->Take();
  if (events.hostGone) {  // Stopped at once, not at the next look
    moduleAnswers_ = false;
    record_.reset();
  } else if (events.changed) {
    record_ = tuner_->Read();
  }
  if (events.otherHost && !moduleAnswers_) {  // a host may have come: look for it now
    lookDue_ = true;
    StartNextCall();
  }
  AnnounceIfChanged();
  // A volume set by another (a second applet, the host's channel) is signalled as well.
  if (RecordVolume() != volume) {
    int r = sd_bus_emit_properties_changed(bus_.get(), kMprisObjectPath, kPlayerInterface,
                                           "Volume", nullptr);
    if (r < 0) err_ << "fmremote mpris: cannot signal the volume: " << Errno(r) << "\n";
  }
}

void Service::AnnounceIfChanged() {
  Shown now = Current();
  if (now == shown_) return;
  shown_ = now;
  int r = sd_bus_emit_properties_changed(bus_.get(), kMprisObjectPath, kPlayerInterface,
                                         "PlaybackStatus", "Metadata", nullptr);
  if (r < 0) err_ << "fmremote mpris: cannot signal the change: " << Errno(r) << "\n";
}

int Service::OnStateEvent(sd_event_source*, const inotify_event* event, void* userdata) {
  Service* self = Self(userdata);
  if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
    self->err_ << "fmremote mpris: the state directory went away; making it again\n";
    if (!self->WatchStateDirectory()) self->BeginQuit();
    self->held_.ReloadState(self->err_);
    self->AnnounceIfChanged();
    return 0;
  }
  if (event->len == 0 || self->files_.paths.state.filename() != event->name) return 0;
  self->held_.ReloadState(self->err_);
  self->AnnounceIfChanged();
  return 0;
}

int Service::OnStationsEvent(sd_event_source*, const inotify_event* event, void* userdata) {
  Service* self = Self(userdata);
  if (event->len == 0 || self->files_.paths.stations.filename() != event->name) return 0;
  std::string error;
  if (!self->held_.ReloadStations(&error))
    self->err_ << EachLine(error + "\nthe stations before the change stay", "fmremote mpris: ");
  self->AnnounceIfChanged();
  return 0;
}

bool Service::WatchStateDirectory() {
  std::filesystem::path directory = files_.paths.state.parent_path();
  std::string error;
  if (!MakePrivateDirectories(directory, &error)) {
    err_ << "fmremote mpris: " << error << "\n";
    return false;
  }
  sd_event_source* source = nullptr;
  int r = sd_event_add_inotify(event_.get(), &source, directory.c_str(), kFileEvents,
                               OnStateEvent, this);
  if (r < 0) {
    err_ << "fmremote mpris: cannot watch " << directory.string() << ": " << Errno(r) << "\n";
    return false;
  }
  stateWatch_.reset(source);
  return true;
}

// Only a directory that is there can be watched; a stations file made later in a new one is
// read at the next call all the same.
void Service::WatchStationsDirectory() {
  std::filesystem::path directory = files_.paths.stations.parent_path();
  sd_event_source* source = nullptr;
  if (sd_event_add_inotify(event_.get(), &source, directory.c_str(),
                           kFileEvents & ~(IN_DELETE_SELF | IN_MOVE_SELF), OnStationsEvent,
                           this) >= 0)
    stationsWatch_.reset(source);
}

int Service::Enqueue(sd_bus_message* message, Change change, const char* method) {
  if (quitting_)
    return sd_bus_reply_method_errorf(message, kErrorStopping, "fmremote mpris is stopping");
  queue_.push_back({change, method, sd_bus_message_ref(message)});
  StartNextCall();
  return 1;  // answered once its tuning is done
}

void Service::Answer(Call& call, const char* errorName, const std::string& error) {
  int r = errorName ? sd_bus_reply_method_errorf(call.message, errorName, "%s", error.c_str())
                    : sd_bus_reply_method_return(call.message, "");
  if (r < 0) err_ << "fmremote mpris: cannot answer " << call.method << ": " << Errno(r) << "\n";
  sd_bus_message_unref(call.message);
  call.message = nullptr;
}

int Service::OnLookTimer(sd_event_source* source, uint64_t, void* userdata) {
  Service* self = Self(userdata);
  self->lookDue_ = true;
  self->StartNextCall();
  sd_event_source_set_time_relative(source, kLookEveryUsec);
  sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
  return 0;
}

// A look goes only while no call waits; calls tell whether a module answers as well.
void Service::StartNextCall() {
  if (!worker_.Running() && queue_.empty() && lookDue_ && !quitting_) {
    lookDue_ = false;
    worker_.StartLook(options_.timeoutSeconds);
  }
  while (!worker_.Running() && !queue_.empty() && !quitting_) {
    Call call = queue_.front();
    queue_.pop_front();
    // Each call goes from the files as they are now, whatever inotify has told so far.
    ChangeRequest request;
    request.change = call.change;
    PlanOutcome plan = PlanFromFiles(held_, request, err_,
                                     record_ ? TunerTuning(*record_) : std::nullopt);
    AnnounceIfChanged();
    if (!plan.target) {
      if (!plan.error.empty()) err_ << "fmremote mpris: " << call.method << ": " << plan.error << "\n";
      Answer(call, plan.error.empty() ? nullptr : kErrorRefused, plan.error);
      continue;
    }
    job_ = call;
    worker_.Start(plan, files_.current, files_.paths.state, options_.timeoutSeconds);
  }
}

int Service::OnJobDone(sd_event_source*, int, uint32_t, void* userdata) {
  Self(userdata)->FinishJob();
  return 0;
}

void Service::FinishJob() {
  std::optional<std::string> note = worker_.TakeNote();
  if (!worker_.Running()) return;
  if (note && !worker_.Looking())  // the call stays unanswered meanwhile: say why
    err_ << "fmremote mpris: " << job_.method << ": " << *note << "\n" << std::flush;
  if (!worker_.Ended()) return;
  bool look = worker_.Looking();
  LinkOutcome outcome = worker_.Finish();
  moduleAnswers_ = outcome.Done();
  if (outcome.Done()) WatchHost(outcome.host);
  if (look) {
    AnnounceIfChanged();
  } else {
    FinishCall(outcome);
  }
  if (quitting_) {
    BeginQuit();
    return;
  }
  StartNextCall();
}

void Service::FinishCall(const LinkOutcome& outcome) {
  if (outcome.Done()) {
    KeepTaken(held_, worker_.Plan(), job_.method, outcome.late, err_);
    AnnounceIfChanged();
    Answer(job_, nullptr, {});
  } else {
    err_ << "fmremote mpris: " << job_.method << ": " << outcome.error << "\n";
    AnnounceIfChanged();
    Answer(job_, kErrorNoAnswer, outcome.error);
  }
}

void Service::BeginQuit(int signo) {
  quitting_ = true;
  worker_.StopWatching(signo);
  if (worker_.Running()) return;  // the tuning on its way ends first; FinishJob comes back here
  while (!queue_.empty()) {
    Answer(queue_.front(), kErrorStopping, "fmremote mpris is stopping");
    queue_.pop_front();
  }
  sd_event_exit(event_.get(), 0);
}

int Service::OnSignal(sd_event_source*, const signalfd_siginfo* info, void* userdata) {
  Self(userdata)->BeginQuit(static_cast<int>(info->ssi_signo));
  return 0;
}

int Service::Start() {
  if (!LoadRemoteFilesOrSay(&files_, err_, held_.who, &held_.stateWarning)) return kExitUsage;

  sd_event* event = nullptr;
  int r = sd_event_new(&event);
  if (r < 0) {
    err_ << "fmremote: cannot make an event loop: " << Errno(r) << "\n";
    return kExitNoAnswer;
  }
  event_.reset(event);

  // The signals come through the loop, so they must reach no handler first; the tuning
  // threads started later inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);  // the session that started it closing
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int numbers[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) {
    sd_event_source* source = nullptr;
    r = sd_event_add_signal(event_.get(), &source, numbers[i], OnSignal, this);
    if (r < 0) {
      err_ << "fmremote: cannot take signal " << numbers[i] << ": " << Errno(r) << "\n";
      return kExitNoAnswer;
    }
    signalSources_[i].reset(source);
  }

  sd_event_source* done = nullptr;
  if (!worker_.Ok() ||
      sd_event_add_io(event_.get(), &done, worker_.DoneFd(), EPOLLIN, OnJobDone, this) < 0) {
    err_ << "fmremote: cannot make the tuning's wake-up: " << std::strerror(errno) << "\n";
    return kExitNoAnswer;
  }
  doneSource_.reset(done);

  sd_event_source* look = nullptr;
  if (sd_event_add_time_relative(event_.get(), &look, CLOCK_MONOTONIC, kLookEveryUsec, 0,
                                 OnLookTimer, this) < 0) {
    err_ << "fmremote: cannot make the look's timer\n";
    return kExitNoAnswer;
  }
  lookTimer_.reset(look);

  if (!WatchStateDirectory()) return kExitNotKept;
  WatchStationsDirectory();

  sd_bus* bus = nullptr;
  r = sd_bus_open_user(&bus);
  if (r < 0) {
    err_ << "fmremote: cannot reach the session bus: " << Errno(r)
         << " (is DBUS_SESSION_BUS_ADDRESS set, or is there a bus in $XDG_RUNTIME_DIR/bus?)\n";
    return kExitNoBus;
  }
  bus_.reset(bus);
  sd_bus_slot* slot = nullptr;
  r = sd_bus_add_object_vtable(bus, &slot, kMprisObjectPath, kRootInterface, kRootVtable, this);
  if (r >= 0) rootSlot_.reset(slot);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, &slot, kMprisObjectPath, kPlayerInterface, kPlayerVtable,
                                 this);
  if (r >= 0) playerSlot_.reset(slot);
  if (r >= 0) r = sd_bus_attach_event(bus, event_.get(), SD_EVENT_PRIORITY_NORMAL);
  if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 1);
  if (r < 0) {
    err_ << "fmremote: cannot serve on the session bus: " << Errno(r) << "\n";
    return kExitNoBus;
  }
  // The objects are there before the name, so whoever sees the name finds them.
  r = sd_bus_request_name(bus, kMprisBusName, 0);
  if (r < 0) {
    err_ << "fmremote: cannot own " << kMprisBusName << " on the session bus: "
         << (r == -EEXIST ? std::string("another program holds it (is fmremote mpris running?)")
                          : Errno(r))
         << "\n";
    return kExitNoBus;
  }
  shown_ = Current();
  err_ << "fmremote mpris: serving " << kMprisBusName << " on the session bus";
  if (files_.current) err_ << "; current " << DescribeWithStation(*files_.current, files_.stations);
  err_ << "\n" << std::flush;
  StartNextCall();  // the first look
  return kExitOk;
}

int Service::Run() {
  int started = Start();
  if (started != kExitOk) return started;
  int r = sd_event_loop(event_.get());
  if (r < 0) {
    err_ << "fmremote: the event loop failed: " << Errno(r) << "\n";
    return kExitNoAnswer;
  }
  if (r != 0) {  // sd-bus ends the loop so when the bus goes away
    err_ << "fmremote: the session bus went away\n";
    return kExitNoBus;
  }
  err_ << "fmremote mpris: stopped\n";
  return kExitOk;
}

}  // namespace

int RunMpris(const Options& options, std::ostream& err) {
  Service service(options, err);
  return service.Run();
}

}  // namespace fmremote
