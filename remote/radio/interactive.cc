// interactive.cc - the interactive radio's event loop.
//
// One thread: poll the keyboard with a short time-out, then look after the link (attach,
// receive, send what the user asked for), then redraw when anything shown has changed.
#include "interactive.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "commands.h"
#include "keys.h"
#include "link_session.h"
#include "radio.h"
#include "remote_files.h"
#include "render.h"
#include "terminal.h"
#include "tuner_watch.h"
#include "tuner_words.h"
#include "write_all.h"

namespace fmremote {
namespace {

constexpr int kTickMs = 100;
constexpr int kEscapeQuietMs = 50;  // a lone ESC once the input has been quiet this long
constexpr auto kReattachEvery = std::chrono::milliseconds(250);
constexpr auto kOnLineWindow = std::chrono::milliseconds(2500);  // over two module cycles
// While no module has answered, how often the radio looks for one again.
constexpr auto kLookAgainEvery = std::chrono::seconds(10);
// A module that answers at once has read a tuning this long after it went out.
constexpr auto kStoppedLook = std::chrono::milliseconds(100);

class RadioLoop {
 public:
  RadioLoop(const Options& options, RawTerminal& terminal, SignalWatch& signals,
            RemoteFiles files)
      : options_(options),
        terminal_(terminal),
        signals_(signals),
        statePath_(files.paths.state),
        radio_(StartingState(files.current, std::move(files.stations), files.StationsName())) {}

  // What to say once the terminal is given back; empty when nothing.
  const std::string& Farewell() const { return farewell_; }

  // Returns the signal that ended the loop, or 0.
  int Run() {
    while (!quit_) {
      ReadKeys();
      if (int signo = HandleSignal()) return HandOver(signo);
      FollowTuner();
      ServiceLink();
      FailUnsendable();
      Draw();
    }
    return HandOver(0);
  }

 private:
  // Keys, or the host's record changing, whichever comes first.
  void ReadKeys() {
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {watch_ ? watch_->Fd() : -1, POLLIN, 0}};
    int count = ::poll(ready, 2, decoder_.Pending() ? kEscapeQuietMs : kTickMs);
    pollfd& input = ready[0];
    std::vector<KeyEvent> keys;
    if (count > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    if (count > 0) {
      unsigned char bytes[64];
      ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0 && !(n < 0 && errno == EINTR)) quit_ = true;  // the terminal is gone
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i], keys);
    } else if (count == 0) {
      decoder_.Flush(keys);
    }
    for (const KeyEvent& key : keys) Apply(key);
  }

  void Apply(const KeyEvent& key) {
    switch (ApplyKey(radio_, key)) {
      case RadioAction::Tune:
        if (!unsent_) unsentSince_ = Clock::now();
        unsent_ = true;
        break;
      case RadioAction::Quit: quit_ = true; break;
      case RadioAction::None: break;
    }
  }

  int HandleSignal() {
    int signo = signals_.TakePending();
    if (EndsProgram(signo)) return signo;
    if (signo == SIGTSTP) {
      base::WriteAll(STDOUT_FILENO, "\r\n");
      terminal_.Restore();
      signals_.StopSelf();
      terminal_.Resume();
      drawnLines_ = 0;
      shown_.clear();
    } else if (signo == SIGWINCH) {
      shown_.clear();
    }
    return 0;
  }

  // The pipe is held only while there is something to do on it: the look at the start, and a
  // tuning until the module has taken it. In between, other remotes have it.
  void ServiceLink() {
    Clock::time_point now = Clock::now();
    if (probing_ && now - probeStart_ > std::max<Clock::duration>(Timeout(), kLookAtLeast))
      probing_ = false;  // nobody answered
    if (!probing_ && !heard_ && now - probeStart_ > kLookAgainEvery) {  // a module may be there now
      probing_ = true;
      probeStart_ = now;
    }
    if (awaiting_ && !hold_.session.Linked()) {
      // The link broke before the answer: a tuning the module read is kept; one it did not, goes
      // again on the next link.
      if (!keptAwaiting_) unsent_ = true;
      awaiting_.reset();
      keptAwaiting_ = false;
    }
    if (!probing_ && !unsent_ && !awaiting_) {
      hold_.Release();
      return;
    }
    if (!hold_.turn.TryTake()) {
      attach_ = AttachState::Busy;
      return;
    }
    if (!hold_.session.Linked() && now - lastAttempt_ >= kReattachEvery) {
      lastAttempt_ = now;
      attach_ = hold_.session.TryAttach();
      heard_ = false;
    }
    if (!hold_.session.Linked()) return;
    WatchHost(hold_.session.PeerPid());
    hold_.session.Receive();
    if (hold_.session.PresenceSeen() > 0) {
      heard_ = Clock::now() - hold_.session.LastPresence() < kOnLineWindow;
      probing_ = false;
    }
    KeepIfTaken();
    SayIfHostStopped();
    if (unsent_) {
      unsigned char command = radio_.muted ? lumitune::kTuneMuted : lumitune::kTune;
      if (hold_.session.Send(command, StateMHz(radio_)) == SendResult::Sent) {
        unsent_ = false;
        failed_ = false;
        sentAny_ = true;
        awaiting_ = ShownTuning(radio_);
        sentAt_ = Clock::now();
        recordPending_ = record_ && record_->tuned;
        if (recordPending_) tunedAtSend_ = *record_->tuned;
        pendingTuning_ = *awaiting_;
      }
    }
  }

  // The host at the other end of the link: its record is followed from now on.
  void WatchHost(pid_t pid) {
    if (pid <= 0 || (watch_ && watch_->Host() == pid && !hostGone_)) return;
    if (watch_) watch_->Follow(pid);
    else watch_.emplace(PipeSocket(), pid);
    hostGone_ = false;
    ApplyRecord(watch_->Read());
  }

  void FollowTuner() {
    if (!watch_) return;
    TunerEvents events = watch_->Take();
    if (events.hostGone) {
      hostGone_ = true;
      heard_ = false;
      radio_.reception.clear();  // the last frequency it had stays shown
      radio_.note = "the host (pid " + std::to_string(watch_->Host()) + ") has gone";
      return;
    }
    if (hostGone_ && events.otherHost && !probing_) {  // a host has come: look for it
      probing_ = true;
      probeStart_ = Clock::now();
    }
    if (events.changed) ApplyRecord(watch_->Read());
  }

  // The radio shows what the tuner has, whoever tuned it, unless a tuning of ours is still on
  // its way there: then once the host has counted it.
  void ApplyRecord(const std::optional<TunerState>& record) {
    if (!record) return;
    record_ = record;
    radio_.reception = DescribeReception(*record);
    bool counted = record->tuned && *record->tuned > tunedAtSend_;
    if (recordPending_ && !counted) return;
    if (recordPending_ && RefusedAt(*record, pendingTuning_.hundredths))
      radio_.note = "refused: " + DescribeRefusal(*record->refused);
    recordPending_ = false;
    if (unsent_) return;
    if (std::optional<Tuning> real = TunerTuning(*record)) {
      radio_.hundredths = real->hundredths;
      radio_.muted = real->muted;
      radio_.tuned = true;
    }
  }

  // A tuning that cannot go out (the host gone, no module within the time-out, the pipe held
  // all that time) is said to have failed, and the radio shows what the tuner has again.
  void FailUnsendable() {
    if (!unsent_ || hold_.session.Linked()) return;
    if (!hostGone_ && Clock::now() - unsentSince_ < Timeout()) return;
    unsent_ = false;
    failed_ = true;
    radio_.note = "not tuned: " + UnsentWhy();
    if (std::optional<Tuning> real = record_ ? TunerTuning(*record_) : std::nullopt) {
      radio_.hundredths = real->hundredths;
      radio_.muted = real->muted;
    } else {
      radio_.tuned = false;
    }
  }

  std::string UnsentWhy() const {
    if (hostGone_) return "the host has gone";
    if (attach_ == AttachState::Busy) return "the pipe stayed busy";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", options_.timeoutSeconds);
    return std::string("no module answered within ") + seconds;
  }

  Clock::duration Timeout() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.timeoutSeconds));
  }

  // Once the module has read the last tuning sent, it becomes the state the next run starts
  // from, even if this radio is killed before the answer; the pipe is held until the answer. A
  // read covers every packet sent before it, so only the last one is kept.
  void KeepIfTaken() {
    if (!awaiting_) return;
    if (!keptAwaiting_ && hold_.session.SendRead()) {
      std::string error;
      if (!WriteState(statePath_, *awaiting_, &error)) radio_.note = "not kept: " + error;
      keptAwaiting_ = true;
    }
    if (!hold_.session.SendConfirmed()) return;
    heard_ = true;
    awaiting_.reset();
    keptAwaiting_ = false;
    if (stoppedSaid_) radio_.note.clear();  // it went on
    stoppedSaid_ = false;
  }

  // A tuning the module has not read soon after it went out, with the host stopped: nothing moves
  // there until it is continued, so the screen says so rather than wait in silence.
  void SayIfHostStopped() {
    if (!awaiting_ || keptAwaiting_ || stoppedSaid_ || Clock::now() - sentAt_ < kStoppedLook) return;
    pid_t host = hold_.session.PeerPid();
    if (host <= 0 || !ProcessStopped(host)) return;
    radio_.note = "the host (pid " + std::to_string(host) + ") is stopped: the tuning waits in the "
                  "pipe until it is continued (kill -CONT " + std::to_string(host) + ")";
    stoppedSaid_ = true;
  }

  ModuleStatus Status() const {
    if (hostGone_ && !hold_.session.Linked()) return ModuleStatus::HostGone;
    // Between tunings the pipe is let go: the last link's word stands.
    if (hold_.session.Linked() || heard_)
      return heard_ ? ModuleStatus::OnLine : ModuleStatus::Silent;
    if (attach_ == AttachState::Busy) return ModuleStatus::Busy;
    if (attach_ == AttachState::Failed) return ModuleStatus::Unavailable;
    if (attach_ == AttachState::Looking) return ModuleStatus::Looking;
    if (attach_ == AttachState::Waiting) return ModuleStatus::Waiting;
    return ModuleStatus::Silent;
  }

  static size_t Columns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
  }

  void Draw() {
    std::vector<std::string> lines = RenderScreen(radio_, Status(), Columns());
    if (lines == shown_) return;
    base::WriteAll(STDOUT_FILENO, RedrawBytes(lines, drawnLines_));
    drawnLines_ = lines.size();
    shown_ = std::move(lines);
  }

  // The module reads once a second: on q, stay until it has taken the last tuning we sent. An
  // ending signal (signo, or one that cuts that wait short) stays for nothing: a tuning still
  // unread goes to a watcher at once. Returns the signal, or 0.
  int HandOver(int signo) {
    if (unsent_ || failed_) {
      farewell_ = "fmremote: the last tuning asked for never went out: " +
                  (signo != 0 && unsent_ ? std::string(EndSignalName(signo)) + " came first"
                                         : UnsentWhy()) + "\n";
      return signo;
    }
    if (!sentAny_ || !hold_.session.Linked() || hold_.session.SendConfirmed()) return signo;
    if (signo == 0) signo = AwaitConfirmation();
    KeepIfTaken();
    if (awaiting_ && !keptAwaiting_ && hold_.session.Linked()) {
      std::string described = DescribeTuning(*awaiting_);
      pid_t watcher = WatchUnread(hold_, *awaiting_, described, statePath_);
      farewell_ = "fmremote: " +
                  (signo != 0 ? std::string(EndSignalName(signo)) + " came before the FM module "
                                                                   "confirmed "
                              : std::string("the FM module did not confirm ")) +
                  described + LeftToWatcher(watcher) + "\n";
    }
    return signo;
  }

  // Until the module confirms the last tuning, the time-out, or a signal that ends the program
  // (returned; else 0).
  int AwaitConfirmation() {
    radio_.note = "handing the last tuning over to the module...";
    Draw();
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options_.timeoutSeconds));
    int fatal = 0;
    ReceiveUntil(hold_.session, deadline, [&](LinkSession& s) {
      int signo = signals_.TakePending();
      if (EndsProgram(signo)) fatal = signo;
      return s.SendConfirmed() || fatal != 0;
    });
    return fatal;
  }

  const Options& options_;
  RawTerminal& terminal_;
  SignalWatch& signals_;
  KeyDecoder decoder_;
  std::filesystem::path statePath_;
  RadioState radio_;
  std::optional<Tuning> awaiting_;  // sent, and not yet confirmed
  bool keptAwaiting_ = false;       // read, and kept as the state
  Clock::time_point sentAt_{};      // when it went out
  bool stoppedSaid_ = false;        // the screen says that the host is stopped
  PipeHold hold_;
  AttachState attach_ = AttachState::Looking;
  bool heard_ = false;  // the module's presence came lately on the last link
  bool probing_ = true;  // the look at the start: is a module there?
  Clock::time_point probeStart_ = Clock::now();
  Clock::time_point lastAttempt_{};
  bool unsent_ = false;   // the shown tuning has not gone out yet
  Clock::time_point unsentSince_{};
  std::optional<TunerWatch> watch_;      // the record of the host on the last link
  std::optional<TunerState> record_;     // its last word
  bool hostGone_ = false;
  bool failed_ = false;                  // the last tuning asked for could not go out
  bool recordPending_ = false;           // a tuning sent that the host has not counted yet
  std::uint64_t tunedAtSend_ = 0;
  Tuning pendingTuning_;                 // and which
  bool sentAny_ = false;
  bool quit_ = false;
  std::vector<std::string> shown_;
  size_t drawnLines_ = 0;
  std::string farewell_;
};

}  // namespace

int RunInteractive(const Options& options, int* fatalSignal, TextOut& err) {
  *fatalSignal = 0;
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err)) return kExitUsage;
  std::unique_ptr<RawTerminal> terminal = RawTerminal::Enter(STDIN_FILENO);
  if (!terminal) return kExitUsage;
  std::string farewell;
  {
    SignalWatch signals;
    RadioLoop loop(options, *terminal, signals, std::move(files));
    *fatalSignal = loop.Run();
    farewell = loop.Farewell();
  }
  terminal->Restore();
  base::WriteAll(STDOUT_FILENO, "\r\n");
  err << farewell;
  return farewell.empty() ? kExitOk : kExitNoAnswer;
}

}  // namespace fmremote
