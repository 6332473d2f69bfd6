// commands.cc - fmremote's one-shot commands over the link.
#include "commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "pipe_place.h"
#include "pipe_refusal.h"
#include "plan.h"
#include "record_look.h"
#include "remote_files.h"
#include "state_keeper.h"
#include "tuner_watch.h"
#include "tuner_words.h"

namespace fmremote {
namespace {

// How often the wait for the module's answer looks whether it has read the record yet.
constexpr auto kReadPoll = std::chrono::milliseconds(10);
// The same once the time-out has passed: the module is stopped, or gone, as a rule.
constexpr auto kLatePoll = std::chrono::milliseconds(100);

Clock::time_point DeadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string WhyNoPipe(APIRET rc) {
  std::string where;
  std::string path;
  if (PipeSocketPath(lumitune::kPipeName, &path) == NO_ERROR) where = " (" + path + ")";
  switch (rc) {
    case ERROR_ACCESS_DENIED: return "it is served by another user" + where;
    case ERROR_PATH_NOT_FOUND: return "the pipe directory cannot be made";
    case ERROR_FILENAME_EXCED_RANGE: return "the pipe's path is too long for a socket" + where;
    default: return "code " + std::to_string(rc) + where;
  }
}

// Why the pipe is busy while this remote holds the turn, and whether what holds it was seen.
struct Holding {
  std::string text;
  bool known = false;  // its holder is seen, and is no remote between two turns: said at once
};

std::string Named(ULONG pid) {
  return ProcessName(static_cast<pid_t>(pid)) + ", pid " + std::to_string(pid);
}

// A busy pipe, or a module that does not answer, is looked into after this long, and then at
// most this often while the wait goes on.
constexpr auto kHolderLook = std::chrono::milliseconds(100);

// What to say when the process serving the pipe is stopped: nothing of it moves until it is
// continued, so no wait would see an answer.
std::optional<std::string> StoppedServer() {
  ULONG server = 0;
  if (PipeServerPid(lumitune::kPipeName, &server) != NO_ERROR ||
      !ProcessStopped(static_cast<pid_t>(server)))
    return std::nullopt;
  return std::string(lumitune::kPipeName) + " is served by " + Named(server) +
         ", which is stopped: it serves again once continued (kill -CONT " +
         std::to_string(server) + ")";
}

// The same, once a module that answers at once would have answered the record sent at `sentAt`.
std::optional<std::string> StoppedServerAfter(Clock::time_point sentAt) {
  if (Clock::now() - sentAt < kHolderLook) return std::nullopt;
  return StoppedServer();
}

// Only what the lock file's holder and the kernel's pairing of the sockets show is claimed.
Holding WhoHolds() {
  const std::string pipe = lumitune::kPipeName;
  const std::string later = "; try again when it has finished";
  ULONG server = 0, client = 0;
  if (PipeServerPid(lumitune::kPipeName, &server) != NO_ERROR)
    return {pipe + " is held by a process that cannot be known" + later};
  if (std::optional<std::string> stopped = StoppedServer()) return {*stopped, true};
  if (PipeClientPid(lumitune::kPipeName, &client) != NO_ERROR)
    return {pipe + " is held: its server is " + Named(server) +
            ", and what holds its other end cannot be known" + later};
  std::string name = ProcessName(static_cast<pid_t>(client));
  if (name == "fmremote") return {pipe + " is held by " + Named(client) + later};
  if (client != server && name == ProcessName(static_cast<pid_t>(server))) {
    return {pipe + " is held by a second host, " + Named(client) + ", whose module joined the pipe "
            "of " + Named(server) + ": when two hosts share one pipe directory, the second "
            "module joins the first's pipe; give each host its own VIDORA_PIPE_DIR", true};
  }
  return {pipe + " is held by " + Named(client) + ", not a remote, as a client of its server, " +
              Named(server) + later, true};
}

// Why the pipe cannot be had at all. The platform judges the directory, and says why it refuses
// one; running out of descriptors is no refusal.
LinkOutcome NoPipeAtAll(APIRET rc) {
  if (rc == ERROR_TOO_MANY_OPEN_FILES || rc == ERROR_NOT_ENOUGH_MEMORY) {
    int error = rc == ERROR_TOO_MANY_OPEN_FILES ? EMFILE : ENOMEM;
    return {kExitNoAnswer, std::string("cannot use ") + lumitune::kPipeName + ": " +
                               std::strerror(error)};
  }
  if (std::string refusal = lumitune::DirectoryRefusalText(); !refusal.empty())
    return {kExitNoPipe, refusal};
  return {kExitNoPipe, std::string("cannot use ") + lumitune::kPipeName + ": " + WhyNoPipe(rc)};
}

// A remote that keeps the turn this long has given up on its own waits (three of timeout each).
Clock::duration TurnPatience(double timeoutSeconds) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(3 * timeoutSeconds + 2));
}

// Waits for the turn, then gets linked by the time-out; empty when linked, else why not. When
// nothing serves the pipe, no module is there once kNoModuleAfter has passed.
LinkOutcome Linked(const PipeHold& hold) {
  LinkOutcome linked;
  linked.host = hold.session.PeerPid();
  return linked;
}

int SignalIn(const EndingSignal& ending) { return ending ? ending() : 0; }

LinkOutcome EndedBy(int signo, const std::string& before) {
  return {128 + signo, std::string(EndSignalName(signo)) + " came before " + before};
}

LinkOutcome Attach(PipeHold& hold, double timeoutSeconds, const EndingSignal& ending = {}) {
  if (hold.session.Linked()) return Linked(hold);
  if (!hold.turn.Refusal().empty()) {
    return {kExitNoPipe, std::string("cannot take a turn at ") + lumitune::kPipeName + ": " +
                             hold.turn.Refusal()};
  }
  if (std::optional<TurnHolder> holder = TakeTurn(hold.turn, TurnPatience(timeoutSeconds))) {
    std::string who = holder->pid > 0
                          ? holder->name + ", pid " + std::to_string(holder->pid)
                          : "a process that cannot be known (its turn file names none that holds it)";
    return {kExitNoAnswer, std::string(lumitune::kPipeName) + " is held by " + who +
                               "; try again when it has finished"};
  }
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = DeadlineAfter(timeoutSeconds);
  Clock::time_point noModule = std::min(deadline, start + kNoModuleAfter);
  bool nothingThere = false;  // nothing served the pipe when we looked
  // Between two remotes the module takes a moment to listen again: only a pipe busy for longer
  // is looked into, and then now and then.
  Clock::time_point busySince = Clock::time_point::max();
  Clock::time_point lookedAtHolder{};
  AttachState state = hold.session.TryAttach();
  while (state != AttachState::Linked && state != AttachState::Failed) {
    if (state == AttachState::Looking) nothingThere = true;
    if (state == AttachState::Busy) nothingThere = false;
    if (state != AttachState::Busy) busySince = Clock::time_point::max();
    if (state == AttachState::Busy && busySince == Clock::time_point::max())
      busySince = Clock::now();
    if (busySince != Clock::time_point::max() && Clock::now() - busySince >= kHolderLook &&
        Clock::now() - lookedAtHolder >= kHolderLook) {
      lookedAtHolder = Clock::now();
      if (Holding holding = WhoHolds(); holding.known) return {kExitNoAnswer, holding.text};
    }
    Clock::time_point until = nothingThere ? noModule : deadline;
    if (Clock::now() >= until) break;
    if (int signo = SignalIn(ending)) return EndedBy(signo, "the pipe was joined; nothing was sent");
    hold.session.Await(until);
    state = hold.session.TryAttach();
  }
  switch (state) {
    case AttachState::Linked: return Linked(hold);
    case AttachState::Looking:
    case AttachState::Waiting: {
      double said =
          nothingThere
              ? std::min(timeoutSeconds, std::chrono::duration<double>(kNoModuleAfter).count())
              : timeoutSeconds;
      // The directory named: a viewer started with another environment (XDG_RUNTIME_DIR,
      // VIDORA_PIPE_DIR) serves a pipe of the same name somewhere else.
      return {kExitNoAnswer, std::string("the FM module did not join ") + lumitune::kPipeName +
                                 " within " + Seconds(said) +
                                 (nothingThere ? ": nothing serves it" : "") + " in " +
                                 os2::ChosenPipeDirectory() +
                                 " (is the TV viewer running with fmbridge, with this pipe "
                                 "directory?)"};
    }
    case AttachState::Busy: return {kExitNoAnswer, WhoHolds().text};
    default: return NoPipeAtAll(hold.session.LastRc());
  }
}

}  // namespace

LinkOutcome AttachPipe(PipeHold& hold, double timeoutSeconds, const EndingSignal& ending) {
  return Attach(hold, timeoutSeconds, ending);
}

LinkOutcome SendTuning(PipeHold& hold, const Tuning& tuning, double recordMHz,
                       double timeoutSeconds, const std::function<void()>& onRead,
                       const EndingSignal& ending) {
  LinkOutcome attached = Attach(hold, timeoutSeconds, ending);
  if (!attached.Done()) return attached;
  LinkSession& session = hold.session;
  unsigned char command = tuning.muted ? lumitune::kTuneMuted : lumitune::kTune;
  if (!hold.ending) hold.ending.emplace();
  if (!SendBy(session, command, recordMHz, DeadlineAfter(timeoutSeconds))) {
    return {kExitNoAnswer, std::string("the packet could not go out: ") +
                               (session.Linked() ? "the pipe stayed full"
                                                 : "the link to the FM module broke")};
  }
  // The module reads the record at once, or at its next cycle when it has just joined, and
  // answers at its next cycle: this wait gets a time-out of its own.
  // The pipe wakes us for what arrives, not for what the module takes: until it has read the
  // record, look again every little while.
  Clock::time_point deadline = DeadlineAfter(timeoutSeconds);
  const Clock::time_point sentAt = Clock::now();
  bool read = false;
  while (session.Linked()) {
    session.Receive();
    bool confirmed = session.SendConfirmed();  // read, and answered since
    if (!read && (confirmed || session.SendRead())) {
      read = true;
      if (onRead) onRead();
    }
    if (confirmed) return attached;
    if (Clock::now() >= deadline) break;
    if (int signo = SignalIn(ending)) {
      LinkOutcome ended = EndedBy(signo, "the FM module confirmed " + DescribeTuning(tuning));
      ended.unread = !read;
      return ended;
    }
    if (std::optional<std::string> stopped = StoppedServerAfter(sentAt)) {
      LinkOutcome failed{kExitNoAnswer, *stopped};
      failed.unread = !read;
      return failed;
    }
    session.Await(std::min(deadline, Clock::now() + (read ? kHolderLook : kReadPoll)));
  }
  if (!session.Linked()) {
    return {kExitNoAnswer, "the link to the FM module broke before it confirmed " +
                               DescribeTuning(tuning) + (read ? " (it had read it)" : "")};
  }
  LinkOutcome failed{kExitNoAnswer, "the FM module did not confirm " + DescribeTuning(tuning) +
                                        " within " + Seconds(timeoutSeconds)};
  failed.unread = !session.SendRead();
  return failed;
}

namespace {

// The watcher's descriptors are its own (all opened close-on-exec) and the standard three; one
// it inherited from whoever started the command (a shell's `3>&1`, say) is closed, so that
// nobody waiting for that descriptor's end waits for the watch.
void CloseInheritedDescriptors() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return;
  const int own = ::dirfd(fds);
  while (struct dirent* entry = ::readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= STDERR_FILENO || fd == own) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::close(fd);
  }
  ::closedir(fds);
}

sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signo);
  return ending;
}

// A session of its own: the terminal's hang-up or Ctrl-C, meant for the program that has ended,
// must not end the watch. The ending signals were held from before the fork, so one that came
// before the session was its own (the hang-up as the parent's terminal closed) is dropped now.
// Whatever handlers the parent had (the interactive radio's) are no longer read; the ending
// signals stay held, and are looked for as the watch goes on.
void DetachWatcher() {
  ::setsid();
  sigset_t ending = EndingSignals();
  const timespec none{};
  while (::sigtimedwait(&ending, nullptr, &none) > 0) {
  }
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) ::signal(signo, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &ending, nullptr);
  CloseInheritedDescriptors();
}

void SayOnTerminal(bool terminal, const std::string& line) {
  if (!terminal) return;
  ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace

pid_t WatchUnread(PipeHold& hold, const Tuning& target, const std::string& described,
                  const std::filesystem::path& statePath) {
  sigset_t ending = EndingSignals(), before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  pid_t child = ::fork();
  if (child != 0) {
    if (child > 0) hold.session.Forget();  // the child's now; the turn's lock goes with its file
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return child;
  }
  hold.turn.Claim();
  DetachWatcher();
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);  // nobody waiting on our output waits for the child
  bool terminal = ::isatty(STDERR_FILENO);
  if (!terminal) ::dup2(null, STDERR_FILENO);
  bool read = WaitForLateRead(hold.session, DeadlineAfter(kMaxTimeoutSeconds),
                              [] { return PendingEndSignal() != 0; });
  // Ended while the record still lies in the pipe: the module takes it when it goes on, so it
  // is what the tuner will have; the state names it rather than the tuning before.
  int signo = read ? 0 : PendingEndSignal();
  if (read || signo != 0) {
    std::string error;
    bool kept = WriteState(statePath, target, &error);
    std::string what = read ? "the FM module took " + described + " after all"
                            : std::string(EndSignalName(signo)) + " ended the watch on " +
                                  described + ", still unread in the pipe";
    SayOnTerminal(terminal, "\nfmremote: " + what +
                                (kept ? "; it is the current tuning now\n"
                                      : ", but it could not be kept: " + error + "\n"));
  }
  if (signo != 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // ends by it, as it would have at once
  }
  ::_exit(0);  // the parent's objects are the parent's to end
}

std::string LeftToWatcher(pid_t watcher) {
  if (watcher <= 0) return "; it is still in the pipe, unread, and the module may take it yet";
  return "; it is still in the pipe, unread: fmremote (pid " + std::to_string(watcher) +
         ") waits there and keeps it as the current tuning if the module takes it";
}

LinkOutcome SendTuning(const Tuning& tuning, double recordMHz, double timeoutSeconds) {
  PipeHold hold;
  return SendTuning(hold, tuning, recordMHz, timeoutSeconds);
}

bool WaitForLateRead(LinkSession& session, Clock::time_point deadline,
                     const std::function<bool()>& stop) {
  while (session.Linked() && !session.SendRead()) {
    if (Clock::now() >= deadline || (stop && stop())) return false;
    session.Await(std::min(deadline, Clock::now() + kLatePoll));
    session.Receive();
  }
  return session.SendRead();
}

LinkOutcome CheckOnLine(double timeoutSeconds, const EndingSignal& ending) {
  PipeHold hold;
  LinkOutcome attached = Attach(hold, timeoutSeconds, ending);
  if (!attached.Done()) return attached;
  // Whether it went out or not, the wait below tells what the module said.
  SendBy(hold.session, lumitune::kHello, 0.0, DeadlineAfter(timeoutSeconds));
  Clock::time_point deadline = DeadlineAfter(timeoutSeconds);
  LinkSession& session = hold.session;
  const Clock::time_point sentAt = Clock::now();
  for (session.Receive(); session.Linked() && session.PresenceSeen() == 0; session.Receive()) {
    if (std::optional<std::string> stopped = StoppedServerAfter(sentAt))
      return {kExitNoAnswer, *stopped};
    if (Clock::now() >= deadline) break;
    if (int signo = SignalIn(ending)) return EndedBy(signo, "the FM module said it is on-line");
    session.Await(std::min(deadline, Clock::now() + kHolderLook));
  }
  if (session.PresenceSeen() > 0) return Linked(hold);
  return {kExitNoAnswer, "the FM module is off-line: " +
                             (session.Linked() ? "no presence record within " + Seconds(timeoutSeconds)
                                               : std::string("the link broke"))};
}

namespace {

bool RelativeChange(Change change) {
  return change != Change::Frequency && change != Change::Station;
}

// What the tuner itself has, from the host's record, else what this remote last tuned.
std::optional<Tuning> CurrentOf(const std::optional<TunerState>& published,
                                const std::optional<Tuning>& kept) {
  std::optional<Tuning> real = published ? TunerTuning(*published) : std::nullopt;
  return real ? real : kept;
}

// After the module took the tuning: the host's record once its count of tunings has passed the
// one seen before, by the deadline. Watch: the lasting watch of a service, or a one-shot
// command's look (record_look.h: one wait, and a watch would cost the command more at its end
// than the whole tuning does).
template <typename Watch>
std::optional<TunerState> RecordAfter(Watch& watch, const std::optional<TunerState>& before,
                                      Clock::time_point deadline) {
  if (!before || !before->tuned) return std::nullopt;
  std::optional<TunerState> after;
  std::uint64_t seen = *before->tuned;
  bool arrived = AwaitRecord(
      watch, deadline, [seen](const TunerState& s) { return s.tuned && *s.tuned > seen; }, &after);
  return arrived ? after : std::nullopt;
}

// The record says what became of this remote's own tuning only while the host has counted no
// other since.
bool OwnTuning(const std::optional<TunerState>& before, const TunerState& after) {
  return before && before->tuned && after.tuned && *after.tuned == *before->tuned + 1;
}

struct TuningRun {
  const Options& options;
  TextOut& out;
  TextOut& err;
  RemoteFiles files;
  PlanOutcome plan;
  std::optional<StateKeeper> state;
};

// quiet: a plan that fails says nothing (it is made again once the tuner's own word is in).
bool Plan(TuningRun& run, const ChangeRequest& request, const std::optional<Tuning>& current,
          bool quiet = false) {
  run.plan = PlanChange(request, current, run.files.stations, run.files.StationsName());
  if (!run.plan.target) {
    if (!quiet) run.err << "fmremote: " << run.plan.error << "\n";
    return false;
  }
  // Written while the record is on its way, and kept as soon as the module has read it, so that
  // a remote killed while it waits for the answer leaves the state naming what the module took.
  run.state.reset();
  run.state.emplace(run.files.paths.state, *run.plan.target);
  return true;
}

int SayUnsent(TuningRun& run, PipeHold& hold, const LinkOutcome& sent, bool kept,
              const std::string& described) {
  if (sent.unread) {
    pid_t watcher = WatchUnread(hold, *run.plan.target, described, run.files.paths.state);
    run.err << "fmremote: " << sent.error << LeftToWatcher(watcher) << "\n";
    return sent.exitCode;
  }
  if (sent.EndSignal() != 0 && kept) {
    // Read, and the answer would have come at the module's next cycle: it took it, as a rule.
    run.err << "fmremote: " << sent.error << "; it had read it: it is the current tuning\n";
    return sent.exitCode;
  }
  std::string error;  // read, but by no module: nothing answered
  if (kept && !PutBackState(run.files.paths.state, run.files.current, &error))
    run.err << "fmremote: the state could not be put back: " << error << "\n";
  run.err << "fmremote: " << sent.error << "\n";
  return sent.exitCode;
}

int SayTuned(TuningRun& run, bool kept, const std::string& keptError,
             const std::string& described) {
  run.out << "tuned to " << described << "\n";
  if (kept) return kExitOk;
  run.err << "fmremote: the module took " << described << ", but it could not be kept: "
          << keptError << "\n";
  return kExitNotKept;
}

// The tuner's own word on the tuning: a refusal, or the step it took when that is another. The
// state is put right only where ours() says that it still holds this tuning.
int SayTaken(TuningRun& run, const TunerState& after, bool kept, std::string keptError,
             std::string described, const std::function<bool()>& ours) {
  TunerTook took = WhatTheTunerTook(after, run.plan, run.files.stations);
  if (took.refused) {
    std::string error;
    if (kept && ours() && !PutBackState(run.files.paths.state, run.files.current, &error))
      run.err << "fmremote: the state could not be put back: " << error << "\n";
    run.err << "fmremote: " << took.words << "\n";
    return kExitNoAnswer;
  }
  if (took.tuning && *took.tuning != *run.plan.target) {
    described = took.words;
    if (kept && ours() && !WriteState(run.files.paths.state, *took.tuning, &keptError)) kept = false;
  }
  return SayTuned(run, kept, keptError, described);
}

// Once the turn has passed on (it does before the state's sync, whenever the record came), the
// state is this remote's to put right only while it still holds this remote's tuning: taken
// again, the turn keeps every other remote's write out meanwhile.
bool StateStillOurs(TuningRun& run, PipeHold& hold) {
  auto patience = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(run.options.timeoutSeconds));
  if (TakeTurn(hold.turn, patience)) return false;
  StateOutcome now = ReadState(run.files.paths.state);
  return now.tuning && *now.tuning == *run.plan.target;
}

// The host's word on the tuning. A host that has not said it yet is within its spell of coalesced
// writes (other tunings came just before), and says it by the spell's end: the turn passes on
// meanwhile, so that a crowd of remotes does not wait a spell each, and so does the state's sync
// to the disk (its rename, which orders two remotes' states, came before): the command says the
// tuning is kept only once it is synced.
int SayWhatTheTunerDid(TuningRun& run, PipeHold& hold, RecordLook& look,
                       const std::optional<TunerState>& before, bool kept,
                       const std::string& keptError, const std::string& described) {
  // Said already (as a rule): read within the turn, so it is of this tuning.
  std::optional<TunerState> after = RecordAfter(look, before, Clock::now());
  const bool atOnce = after.has_value();
  hold.Release();
  if (!atOnce) after = RecordAfter(look, before, DeadlineAfter(run.options.timeoutSeconds));
  run.state->Synced();
  if (!after || (!atOnce && !OwnTuning(before, *after)))
    return SayTuned(run, kept, keptError, described);
  int code = SayTaken(run, *after, kept, keptError, described,
                      [&run, &hold] { return StateStillOurs(run, hold); });
  hold.turn.Release();
  return code;
}

}  // namespace

std::optional<TunerState> TunerAfter(TunerWatch& watch, const std::optional<TunerState>& before,
                                     double timeoutSeconds) {
  std::optional<TunerState> after = RecordAfter(watch, before, DeadlineAfter(timeoutSeconds));
  return after && OwnTuning(before, *after) ? after : std::nullopt;
}

TunerTook WhatTheTunerTook(const TunerState& after, const PlanOutcome& plan,
                           const StationList& stations) {
  TunerTook took;
  took.tuning = TunerTuning(after);
  if (RefusedAt(after, plan.target->hundredths)) {
    took.refused = true;
    took.words = "the radio refused the tuning: " + DescribeRefusal(*after.refused);
    if (took.tuning) took.words += "; it stays at " + DescribeWithStation(*took.tuning, stations);
    return took;
  }
  if (took.tuning && *took.tuning != *plan.target)
    took.words = DescribeWithStation(*took.tuning, stations) + " (asked for " +
                 FormatAsked(plan.RecordMHz()) + ")";
  else
    took.words = DescribePlan(plan, stations);
  return took;
}

int RunTuning(const Options& options, TextOut& out, TextOut& err) {
  std::optional<ChangeRequest> request = RequestFor(options);
  if (!request) return kExitUsage;
  bool needStations = request->change == Change::Station || request->change == Change::Next ||
                      request->change == Change::Previous;
  TuningRun run{options, out, err, {}, {}, {}};
  if (!LoadRemoteFilesOrSay(&run.files, err, "fmremote", nullptr, needStations)) return kExitUsage;
  // A step, a mute or a station next to it may go from the tuner's own frequency, which only
  // the link tells: with nothing of ours current, it is planned again once linked.
  bool relative = RelativeChange(request->change);
  bool planned = Plan(run, *request, run.files.current, relative);
  if (!planned && !relative) return kExitUsage;
  PipeHold hold;
  LinkOutcome linked = AttachPipe(hold, options.timeoutSeconds);
  if (!linked.Done()) {
    run.state.reset();
    if (!planned) return Plan(run, *request, run.files.current) ? kExitNoAnswer : kExitUsage;
    err << "fmremote: " << linked.error << "\n";
    return linked.exitCode;
  }
  RecordLook look(PipeSocket(), linked.host);
  std::optional<TunerState> before = look.Read();
  std::optional<Tuning> real = CurrentOf(before, run.files.current);
  if (relative && (!planned || real != run.files.current) && !Plan(run, *request, real))
    return kExitUsage;
  std::string described = DescribePlan(run.plan, run.files.stations);
  StateKeeper& state = *run.state;
  LinkOutcome sent = SendTuning(hold, *run.plan.target, run.plan.RecordMHz(),
                                options.timeoutSeconds, [&state] { state.Keep(); });
  std::string keptError;
  bool kept = state.Finish(&keptError);  // before the turn is let go
  if (!sent.Done()) {
    state.Synced();  // and before any fork
    return SayUnsent(run, hold, sent, kept, described);
  }
  return SayWhatTheTunerDid(run, hold, look, before, kept, keptError, described);
}

int RunStatus(const Options& options, TextOut& out, TextOut& err) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err, "fmremote", nullptr, false)) return kExitUsage;
  LinkOutcome online = CheckOnLine(options.timeoutSeconds);
  std::optional<TunerState> published =
      online.Done() ? ReadPipeTunerState(online.host) : std::nullopt;
  if (published)
    out << "on-line: " << DescribeTuner(*published, files.stations) << "\n";
  else
    out << StatusLine(online.Done(), files.current, files.stations) << "\n";
  if (!online.Done()) err << "fmremote: " << online.error << "\n";
  return online.exitCode;
}

int RunStations(const Options&, TextOut& out, TextOut& err) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err)) return kExitUsage;
  if (files.stations.Empty()) {
    err << "fmremote: no stations in " << files.StationsName()
        << "; list them there, one a line, like: 101.7 Radio Nord\n";
    return kExitOk;
  }
  // The whole list in one write: a file of the whole tuner range is thousands of lines. Each
  // station's number is the one the infrared remote's digits pick (station_number.h).
  const std::vector<Station>& all = files.stations.All();
  const int width = static_cast<int>(std::to_string(all.size()).size());
  std::string listing;
  listing.reserve(all.size() * 40);
  for (size_t i = 0; i < all.size(); ++i) {
    const Station& station = all[i];
    bool current = files.current && files.current->hundredths == station.hundredths;
    char text[48];
    std::snprintf(text, sizeof text, "%*zu %c %3d.%02d MHz  ", width, i + 1, current ? '*' : ' ',
                  station.hundredths / 100, station.hundredths % 100);
    listing += text;
    listing += station.name;
    if (current && files.current->muted) listing += "  (muted)";
    listing += '\n';
  }
  out << listing;
  return kExitOk;
}

}  // namespace fmremote
