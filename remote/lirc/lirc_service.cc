// lirc_service.cc - `fmremote lirc` in one poll loop: lircd's socket, SIGINT, SIGTERM and SIGHUP
// on a signalfd, the end of each tuning (told by the tuning thread), the digit pause and the
// retry.
#include "lirc_service.h"

#include <fcntl.h>
#include <lirc/lirc_client.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "deadline.h"
#include "lirc_buttons.h"
#include "lircd_lines.h"
#include "service_tuning.h"
#include "state_file.h"
#include "tuner_state.h"
#include "tuner_words.h"
#include "station_number.h"

namespace fmremote {
namespace {

using Clock = std::chrono::steady_clock;

struct ConfigFree {
  void operator()(lirc_config* config) const { lirc_freeconfig(config); }
};
using LircConfig = std::unique_ptr<lirc_config, ConfigFree>;

// The library keeps its one connection to lircd to itself; this is the handle on it.
class LircdConnection {
 public:
  ~LircdConnection() { Close(); }
  bool Open() {
    fd_ = lirc_init(kLircProgram, 0);
    if (fd_ < 0) return false;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);  // so a read never waits
    return true;
  }
  void Close() {
    if (fd_ >= 0) lirc_deinit();
    fd_ = -1;
  }
  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The field of lircd's line "CODE REPEAT BUTTON REMOTE" that names the button.
std::string ButtonOf(const char* code) {
  std::string line = code;
  size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    start = line.find(' ', start);
    if (start == std::string::npos) return {};
    start = line.find_first_not_of(' ', start);
    if (start == std::string::npos) return {};
  }
  return line.substr(start, line.find_first_of(" \n", start) - start);
}

class LircService {
 public:
  LircService(const Options& options, std::ostream& err) : options_(options), err_(err) {}
  int Run();

 private:
  int Start();
  bool ChooseLircrc(std::filesystem::path* path);
  bool HoldBuiltIn(base::UniqueFd* file, std::filesystem::path* path);
  bool ReadLircrc();
  std::string SocketPath() const;
  void TryConnect();
  void Disconnected();
  void ReadCodes();
  void Translate(const char* code);
  void Act(const std::string& config, const std::string& button);
  void Ask(const ChangeRequest& request, std::string what);
  void AskStation(int number);
  void StartPending();
  void OnWorker();  // the tuning thread said something, or ended
  void FinishTuning();
  void SayTaken(const TunerState& after);
  void FollowCount(pid_t host, const std::optional<TunerState>& after);
  int PollTimeout() const;

  const Options& options_;
  std::ostream& err_;
  ServiceFiles held_{"fmremote lirc", {}, {}};
  LircConfig config_;
  LircdConnection lircd_;
  LircdLines lines_;
  bool saidBadLine_ = false;  // that lircd sent a line that is no press; said once
  bool saidAbsent_ = false;  // that lircd is not there; said once until it is back
  Clock::time_point retryAt_{};
  base::UniqueFd signals_;
  bool quitting_ = false;
  StationNumber number_;
  std::string numberButtons_;  // the digit buttons of the number so far
  std::optional<ChangeRequest> pending_;  // the last press not yet tuned: never more than one
  std::string pendingWhat_;
  std::string runningWhat_;
  std::set<std::string> saidNotOurs_;
  TuningWorker worker_;
  pid_t host_ = 0;  // the host at the other end of the last link: its record says what it has
  // The host's count of tunings once it has counted our last one: a record below it is older
  // than our last tuning (the host writes at most once per 20 ms), and the state file stands.
  std::optional<std::uint64_t> countedFrom_;
};

std::string LircService::SocketPath() const {
  const char* path = std::getenv("LIRC_SOCKET_PATH");
  return path && *path ? path : kLircdDefaultSocket;
}

// The option's lircrc, else the first of the usual places that is there; empty for none. False
// when the option names one that cannot be read.
bool LircService::ChooseLircrc(std::filesystem::path* path) {
  if (!options_.lircrc.empty()) {
    *path = options_.lircrc;
    if (::access(path->c_str(), R_OK) == 0) return true;
    err_ << "fmremote: cannot read the lircrc " << path->string() << ": " << std::strerror(errno)
         << "\n";
    return false;
  }
  for (const std::filesystem::path& candidate : LircrcCandidates()) {
    if (::access(candidate.c_str(), F_OK) == 0) {
      *path = candidate;
      return true;
    }
  }
  path->clear();
  return true;
}

// The library reads a lircrc by its path: the built-in one is given as a memory file's.
bool LircService::HoldBuiltIn(base::UniqueFd* file, std::filesystem::path* path) {
  std::string text = BuiltInLircrc();
  *file = base::UniqueFd(::memfd_create("fmremote-lircrc", MFD_CLOEXEC));
  if (!*file || ::write(file->get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    err_ << "fmremote: cannot hold the built-in lircrc: " << std::strerror(errno) << "\n";
    return false;
  }
  *path = "/proc/self/fd/" + std::to_string(file->get());
  err_ << "fmremote lirc: no lircrc";
  const char* between = " at ";
  for (const std::filesystem::path& candidate : LircrcCandidates()) {
    err_ << between << candidate.string();
    between = " or ";
  }
  err_ << ": the built-in buttons serve\n";
  return true;
}

bool LircService::ReadLircrc() {
  std::filesystem::path path;
  if (!ChooseLircrc(&path)) return false;
  base::UniqueFd builtIn;
  if (path.empty()) {
    if (!HoldBuiltIn(&builtIn, &path)) return false;
  } else {
    LircrcCheck check = CheckLircrc(path, path.string());
    if (!check.refusal.empty()) {
      err_ << "fmremote: the lircrc " << path.string() << " is refused: " << check.refusal << "\n";
      return false;
    }
    for (const std::string& problem : check.problems) err_ << "fmremote lirc: " << problem << "\n";
  }
  // Read as the client reads it, without lircrcd: lirc_readconfig would also look for one,
  // and keeps a copy of the path it never frees.
  lirc_config* config = nullptr;
  if (lirc_readconfig_only(path.c_str(), &config, nullptr) != 0 || config == nullptr) {
    err_ << "fmremote: cannot read the lircrc " << path.string() << "\n";
    return false;
  }
  config_.reset(config);
  if (!builtIn) err_ << "fmremote lirc: buttons from " << path.string() << "\n";
  return true;
}

void LircService::TryConnect() {
  if (lircd_.Open()) {
    saidAbsent_ = false;
    err_ << "fmremote lirc: reading the buttons from lircd at " << SocketPath() << "\n"
         << std::flush;
    return;
  }
  if (!saidAbsent_) {
    err_ << "fmremote lirc: lircd is not there at " << SocketPath() << " ("
         << std::strerror(errno) << "); trying again every " << kLircdRetry.count() << " s\n"
         << std::flush;
    saidAbsent_ = true;
  }
  retryAt_ = Clock::now() + kLircdRetry;
}

void LircService::Disconnected() {
  lircd_.Close();
  err_ << "fmremote lirc: lircd at " << SocketPath() << " went away; trying again every "
       << kLircdRetry.count() << " s\n"
       << std::flush;
  saidAbsent_ = true;
  retryAt_ = Clock::now() + kLircdRetry;
}

// lircd's lines are read here, not by the library, whose reader waits for ever for the end of
// a line it has no room for: a line of NUL bytes, or a very long one, lost every press after it.
void LircService::ReadCodes() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(lircd_.Fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // nothing more for now
    if (n <= 0) {
      Disconnected();
      return;
    }
    lines_.Feed(std::string_view(buffer, static_cast<size_t>(n)),
                [this](const std::string& code) { Translate(code.c_str()); });
    if (std::string bad = lines_.TakeBadLine(); !bad.empty() && !saidBadLine_) {
      err_ << "fmremote lirc: lircd at " << SocketPath() << " sent " << bad
           << "; such lines are ignored, and said only this once\n"
           << std::flush;
      saidBadLine_ = true;
    }
  }
}

void LircService::Translate(const char* code) {
  std::string button = ButtonOf(code);
  std::vector<std::string> configs;  // copied: the library's strings are its own
  char* text = nullptr;
  char* prog = nullptr;
  while (lirc_code2charprog(config_.get(), const_cast<char*>(code), &text, &prog) == 0 && text) {
    if (prog && std::strcmp(prog, kLircProgram) == 0) configs.push_back(text);
  }
  for (const std::string& config : configs) Act(config, button);
}

void LircService::Act(const std::string& config, const std::string& button) {
  LircActionOutcome parsed = ParseLircConfig(config);
  if (!parsed.action) {
    if (saidNotOurs_.insert(config).second)
      err_ << "fmremote lirc: " << button << ": '" << config << "' is not a command of ours ("
           << parsed.error << "); ignored\n";
    return;
  }
  if (parsed.action->request) {
    number_.Cancel();
    numberButtons_.clear();
    Ask(*parsed.action->request, config + " (" + button + ")");
    return;
  }
  std::string error;
  if (!number_.Deadline()) held_.ReloadStations(&error);  // a new number: count the stations now
  numberButtons_ += numberButtons_.empty() ? button : " " + button;
  std::optional<int> number =
      number_.Press(parsed.action->digit, held_.files.stations.All().size(), Clock::now());
  if (number) AskStation(*number);
}

void LircService::AskStation(int number) {
  ChangeRequest request;
  request.change = Change::StationNumber;
  request.number = number;
  Ask(request, "station " + std::to_string(number) + " (" + numberButtons_ + ")");
  numberButtons_.clear();
}

void LircService::Ask(const ChangeRequest& request, std::string what) {
  pending_ = request;  // over any press still waiting: only the last one asked counts
  pendingWhat_ = std::move(what);
  StartPending();
}

void LircService::StartPending() {
  if (worker_.Running() || !pending_ || quitting_) return;
  ChangeRequest request = *pending_;
  pending_.reset();
  // A press goes from what the tuner has, whoever tuned it, where the host publishes it.
  std::optional<TunerState> record = host_ ? ReadPipeTunerState(host_) : std::nullopt;
  bool current = record && record->tuned && countedFrom_ && *record->tuned >= *countedFrom_;
  PlanOutcome plan =
      PlanFromFiles(held_, request, err_, current ? TunerTuning(*record) : std::nullopt);
  if (!plan.target) {
    if (!plan.error.empty()) err_ << "fmremote lirc: " << pendingWhat_ << ": " << plan.error << "\n";
    return;
  }
  runningWhat_ = pendingWhat_;
  // A host not known yet (the first press, or a new host): the worker plans again from what its
  // tuner has once it is linked. A known host's record older than our last tuning is not used.
  Replan replan = [request, stations = held_.files.stations,
                   name = held_.files.StationsName()](const Tuning& real) {
    return PlanChange(request, real, stations, name);
  };
  worker_.Start(plan, held_.files.current, held_.files.paths.state, options_.timeoutSeconds,
                std::move(replan), host_);
}

void LircService::OnWorker() {
  std::optional<std::string> note = worker_.TakeNote();
  if (!worker_.Running()) return;
  if (note) err_ << "fmremote lirc: " << runningWhat_ << ": " << *note << "\n" << std::flush;
  if (worker_.Ended()) FinishTuning();
}

void LircService::FinishTuning() {
  LinkOutcome outcome = worker_.Finish();
  if (outcome.Done()) FollowCount(outcome.host, worker_.After());
  if (!outcome.Done())
    err_ << "fmremote lirc: " << runningWhat_ << ": " << outcome.error << "\n";
  else if (worker_.After())
    SayTaken(*worker_.After());
  else
    KeepTaken(held_, worker_.Plan(), runningWhat_, outcome.late, err_);
  err_ << std::flush;
  StartPending();
}

// What the tuner did with the press, as the host's record says: a refusal puts the state back.
void LircService::SayTaken(const TunerState& after) {
  TunerTook took = WhatTheTunerTook(after, worker_.Plan(), held_.files.stations);
  if (!took.refused) {
    KeepTaken(held_, took.tuning ? *took.tuning : *worker_.Plan().target, took.words,
              runningWhat_, false, err_);
    return;
  }
  std::string error;
  if (!PutBackState(held_.files.paths.state, held_.files.current, &error))
    err_ << "fmremote lirc: the state could not be put back: " << error << "\n";
  err_ << "fmremote lirc: " << runningWhat_ << ": " << took.words << "\n";
}

void LircService::FollowCount(pid_t host, const std::optional<TunerState>& after) {
  if (host > 0 && host != host_) {
    host_ = host;
    countedFrom_.reset();
  }
  if (after && after->tuned) {
    countedFrom_ = *after->tuned;  // the record that counts ours
    return;
  }
  if (countedFrom_) {
    ++*countedFrom_;  // ours, at least
    return;
  }
  std::optional<TunerState> record = host_ ? ReadPipeTunerState(host_) : std::nullopt;
  if (!record || !record->tuned) return;
  bool counted = TunerTuning(*record) == worker_.Plan().target;  // written since, or not yet
  countedFrom_ = *record->tuned + (counted ? 0 : 1);
}

int LircService::PollTimeout() const {
  std::optional<Clock::time_point> next = number_.Deadline();
  if (!lircd_.IsOpen() && !quitting_ && (!next || retryAt_ < *next)) next = retryAt_;
  if (!next) return -1;
  return base::MsUntil(*next);
}

int LircService::Start() {
  if (!LoadRemoteFilesOrSay(&held_.files, err_, held_.who, &held_.stateWarning)) return kExitUsage;
  if (!worker_.Ok()) {
    err_ << "fmremote: cannot make the tuning's wake-up: " << std::strerror(errno) << "\n";
    return kExitNoAnswer;
  }
  // Before any thread starts, so that the tuning threads inherit the mask and the library
  // finds the socket the option names.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);  // the session that started it closing
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signals_ = base::UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals_) {
    err_ << "fmremote: cannot take SIGINT, SIGTERM and SIGHUP: " << std::strerror(errno) << "\n";
    return kExitNoAnswer;
  }
  if (!options_.lircSocket.empty()) ::setenv("LIRC_SOCKET_PATH", options_.lircSocket.c_str(), 1);
  if (!ReadLircrc()) return kExitUsage;
  TryConnect();
  return kExitOk;
}

int LircService::Run() {
  int started = Start();
  if (started != kExitOk) return started;
  while (!quitting_ || worker_.Running()) {
    pollfd fds[3] = {{signals_.get(), POLLIN, 0}, {worker_.DoneFd(), POLLIN, 0},
                     {lircd_.Fd(), POLLIN, 0}};  // a negative fd is skipped
    int ready = ::poll(fds, 3, PollTimeout());
    if (ready < 0 && errno != EINTR) {
      err_ << "fmremote: cannot wait for lircd: " << std::strerror(errno) << "\n";
      return kExitNoAnswer;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      int signo = 0;
      while (::read(signals_.get(), &info, sizeof info) > 0)
        if (signo == 0) signo = static_cast<int>(info.ssi_signo);
      quitting_ = true;
      pending_.reset();
      worker_.StopWatching(signo);  // its waits end; a record still unread goes to a watcher
    }
    if (fds[1].revents & POLLIN) OnWorker();
    if (lircd_.IsOpen() && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadCodes();
    if (std::optional<int> number = number_.Expire(Clock::now())) AskStation(*number);
    if (!lircd_.IsOpen() && !quitting_ && Clock::now() >= retryAt_) TryConnect();
  }
  err_ << "fmremote lirc: stopped\n";
  return kExitOk;
}

}  // namespace

int RunLirc(const Options& options, std::ostream& err) {
  LircService service(options, err);
  return service.Run();
}

}  // namespace fmremote
