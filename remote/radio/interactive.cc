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
#include <string>

#include "commands.h"
#include "keys.h"
#include "link_session.h"
#include "radio.h"
#include "remote_files.h"
#include "render.h"
#include "terminal.h"
#include "write_all.h"

namespace fmremote {
namespace {

constexpr int kTickMs = 100;
constexpr int kEscapeQuietMs = 50;  // a lone ESC once the input has been quiet this long
constexpr auto kReattachEvery = std::chrono::milliseconds(250);
constexpr auto kOnLineWindow = std::chrono::milliseconds(2500);  // over two module cycles
// While no module has answered, how often the radio looks for one again.
constexpr auto kLookAgainEvery = std::chrono::seconds(10);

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
      if (int signo = HandleSignal()) return signo;
      ServiceLink();
      Draw();
    }
    return HandOver();
  }

 private:
  void ReadKeys() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, decoder_.Pending() ? kEscapeQuietMs : kTickMs);
    std::vector<KeyEvent> keys;
    if (ready > 0) {
      unsigned char bytes[64];
      ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0 && !(n < 0 && errno == EINTR)) quit_ = true;  // the terminal is gone
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i], keys);
    } else if (ready == 0) {
      decoder_.Flush(keys);
    }
    for (const KeyEvent& key : keys) Apply(key);
  }

  void Apply(const KeyEvent& key) {
    switch (ApplyKey(radio_, key)) {
      case RadioAction::Tune: unsent_ = true; break;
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
    hold_.session.Receive();
    if (hold_.session.PresenceSeen() > 0) {
      heard_ = Clock::now() - hold_.session.LastPresence() < kOnLineWindow;
      probing_ = false;
    }
    KeepIfTaken();
    if (unsent_) {
      unsigned char command = radio_.muted ? lumitune::kTuneMuted : lumitune::kTune;
      if (hold_.session.Send(command, StateMHz(radio_)) == SendResult::Sent) {
        unsent_ = false;
        sentAny_ = true;
        awaiting_ = ShownTuning(radio_);
      }
    }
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
  }

  ModuleStatus Status() const {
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

  // The module reads once a second: stay until it has taken the last tuning we sent.
  // Returns a signal that cut the wait short, or 0.
  int HandOver() {
    if (!sentAny_ || !hold_.session.Linked() || hold_.session.SendConfirmed()) return 0;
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
    KeepIfTaken();
    if (awaiting_ && !keptAwaiting_ && hold_.session.Linked()) {
      std::string described = DescribeTuning(*awaiting_);
      pid_t watcher = WatchUnread(hold_, *awaiting_, described, statePath_);
      farewell_ = "fmremote: the FM module did not confirm " + described +
                  "; it is still in the pipe, unread" +
                  (watcher > 0 ? ": fmremote (pid " + std::to_string(watcher) +
                                     ") waits there and keeps it as the current tuning if the "
                                     "module takes it\n"
                               : ", and the module may take it yet\n");
    }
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
  PipeHold hold_;
  AttachState attach_ = AttachState::Looking;
  bool heard_ = false;  // the module's presence came lately on the last link
  bool probing_ = true;  // the look at the start: is a module there?
  Clock::time_point probeStart_ = Clock::now();
  Clock::time_point lastAttempt_{};
  bool unsent_ = false;   // the shown tuning has not gone out yet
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
