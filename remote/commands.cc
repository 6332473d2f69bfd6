// commands.cc - fmremote's one-shot commands over the link.
#include "commands.h"

#include <cstdio>
#include <fstream>

#include "link_session.h"
#include "plan.h"
#include "remote_files.h"

namespace fmremote {
namespace {

// Runs the one-shot commands: each loads the stations and state files, and those that need the
// module open a LinkSession for that one exchange. Attach gets the session linked or turns the
// final attach state into an exit code and a text. SendTuning and CheckOnLine build on it and
// report through LinkOutcome without printing, while the Run functions write the messages and
// return the exit code. RunTuning touches the state file only after the module has confirmed.
Clock::time_point DeadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

std::string Seconds(double seconds) {
  // %g leaves out trailing zeros: 5.0 becomes "5 s" and 0.5 becomes "0.5 s".
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string WhyNoPipe(APIRET rc) {
  std::string where;
  std::string path;
  // The path is only an addition to the message: when it cannot be worked out, where stays empty
  // and the reason stands alone.
  if (PipeSocketPath(lumitune::kPipeName, &path) == NO_ERROR) where = " (" + path + ")";
  switch (rc) {
    case ERROR_ACCESS_DENIED: return "it is served by another user" + where;
    case ERROR_PATH_NOT_FOUND: return "the pipe directory cannot be made";
    case ERROR_FILENAME_EXCED_RANGE: return "the pipe's path is too long for a socket" + where;
    default: return "code " + std::to_string(rc) + where;
  }
}

// Who serves the pipe, as " (its server is NAME, pid N)", or nothing when it cannot be told.
std::string WhoServes() {
  ULONG pid = 0;
  if (PipeServerPid(lumitune::kPipeName, &pid) != NO_ERROR) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The process may have ended since the pid was asked for, or its comm may not be readable; the
  // pid is still worth telling.
  if (!std::getline(comm, name) || name.empty()) name = "a process";
  return " (its server is " + name + ", pid " + std::to_string(pid) + ")";
}

// Why the pipe cannot be had at all. The platform judges the directory, and says why it refuses
// one.
std::string WhyNoPipeAtAll(APIRET rc) {
  std::string directory, reason;
  // A result other than NO_ERROR means that the directory itself was refused, and the reason text
  // then says more than rc could. rc is explained only when the directory is acceptable.
  if (PipeDirectoryRefusal(&directory, &reason) != NO_ERROR)
    return "pipe directory " + directory + " refused: " + reason;
  return std::string("cannot use ") + lumitune::kPipeName + ": " + WhyNoPipe(rc);
}

// Gets linked by the deadline; empty when linked, else why not.
LinkOutcome Attach(LinkSession& session, Clock::time_point deadline, double timeoutSeconds) {
  AttachState state = AttachBy(session, deadline);
  // Looking and Waiting here mean that the deadline passed without a link. Busy gets a text of its
  // own because waiting longer for the module would not help while another program holds the pipe.
  // Every other state is explained from the session's last return code.
  switch (state) {
    case AttachState::Linked: return {};
    case AttachState::Looking:
    case AttachState::Waiting:
      return {kExitNoAnswer, std::string("the FM module did not join ") + lumitune::kPipeName +
                                 " within " + Seconds(timeoutSeconds) +
                                 " (is the TV viewer running with fmbridge?)"};
    case AttachState::Busy:
      return {kExitNoAnswer, std::string(lumitune::kPipeName) + " is held by another program" +
                                 WhoServes() + "; try again when it has finished"};
    default:
      return {kExitNoPipe, WhyNoPipeAtAll(session.LastRc())};
  }
}

}  // namespace

LinkOutcome SendTuning(const Tuning& tuning, double timeoutSeconds) {
  LinkSession session;
  // Each step below computes a new deadline instead of sharing this one, so with a time-out of 5
  // seconds the whole call can take about 15.
  LinkOutcome attached = Attach(session, DeadlineAfter(timeoutSeconds), timeoutSeconds);
  if (!attached.Done()) return attached;
  unsigned char command = tuning.muted ? lumitune::kTuneMuted : lumitune::kTune;
  if (!SendBy(session, command, ToMHz(tuning.hundredths), DeadlineAfter(timeoutSeconds))) {
    return {kExitNoAnswer, std::string("the packet could not go out: ") +
                               (session.Linked() ? "the pipe stayed full"
                                                 : "the link to the FM module broke")};
  }
  // The module takes the packet at its next read, up to a second away, and confirms it a cycle
  // later: this wait gets a time-out of its own.
  if (!ReceiveUntil(session, DeadlineAfter(timeoutSeconds),
                    [](LinkSession& s) { return s.SendConfirmed(); })) {
    return {kExitNoAnswer, "the FM module did not confirm " + DescribeTuning(tuning) + " within " +
                               Seconds(timeoutSeconds)};
  }
  return {};
}

LinkOutcome CheckOnLine(double timeoutSeconds) {
  LinkSession session;
  // One deadline covers both the attaching and the wait for presence, so the time spent getting
  // linked is taken from the wait.
  Clock::time_point deadline = DeadlineAfter(timeoutSeconds);
  LinkOutcome attached = Attach(session, deadline, timeoutSeconds);
  if (!attached.Done()) return attached;
  // Whether it went out or not, the wait below tells what the module said.
  SendBy(session, lumitune::kHello, 0.0, deadline);
  if (!ReceiveUntil(session, deadline, [](LinkSession& s) { return s.PresenceSeen() > 0; })) {
    return {kExitNoAnswer, "the FM module is off-line: " +
                               (session.Linked() ? "no presence record within " + Seconds(timeoutSeconds)
                                                 : std::string("the link broke"))};
  }
  return {};
}

// The order matters: plan from the files, send, and write the state last. A tuning that was not
// confirmed leaves the state file as it was, so the next relative step starts from the last tuning
// the module took.
int RunTuning(const Options& options, std::ostream& out, std::ostream& err) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err)) return kExitUsage;
  std::optional<ChangeRequest> request = RequestFor(options);
  if (!request) return kExitUsage;
  PlanOutcome plan = PlanChange(*request, files.current, files.stations, files.StationsName());
  if (!plan.target) {
    err << "fmremote: " << plan.error << "\n";
    return kExitUsage;
  }
  LinkOutcome sent = SendTuning(*plan.target, options.timeoutSeconds);
  if (!sent.Done()) {
    err << "fmremote: " << sent.error << "\n";
    return sent.exitCode;
  }
  std::string described = DescribeWithStation(*plan.target, files.stations);
  // Said before the state is written, because the module has already changed even if the write
  // fails.
  out << "tuned to " << described << "\n";
  std::string error;
  if (!WriteState(files.paths.state, *plan.target, &error)) {
    err << "fmremote: the module took " << described << ", but it could not be kept: " << error
        << "\n";
    // A code of its own lets a script tell this case, where the radio did change, from a tuning
    // that did not get through.
    return kExitNotKept;
  }
  return kExitOk;
}

int RunStatus(const Options& options, std::ostream& out, std::ostream& err) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err)) return kExitUsage;
  LinkOutcome online = CheckOnLine(options.timeoutSeconds);
  // The line goes out whether or not the module answered. The tuning in it comes from the state
  // file; the link tells only whether the module is there.
  out << StatusLine(online.Done(), files.current, files.stations) << "\n";
  if (!online.Done()) err << "fmremote: " << online.error << "\n";
  return online.exitCode;
}

int RunStations(const Options&, std::ostream& out, std::ostream& err) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err)) return kExitUsage;
  if (files.stations.Empty()) {
    err << "fmremote: no stations in " << files.StationsName()
        << "; list them there, one a line, like: 101.7 Radio Nord\n";
    // An empty list is not a failure: the hint goes to err, and the exit code stays that of
    // success.
    return kExitOk;
  }
  for (const Station& station : files.stations.All()) {
    // Compares whole hundredths, so no floating-point rounding can miss a match. Stations that
    // share the current frequency are all marked.
    bool current = files.current && files.current->hundredths == station.hundredths;
    char text[32];
    // For 10170 hundredths, when current, this gives "* 101.70 MHz  ". Width 6 fits 60.00 as well
    // as 900.00, which keeps the names in one column.
    std::snprintf(text, sizeof text, "%c %6.2f MHz  ", current ? '*' : ' ',
                  ToMHz(station.hundredths));
    out << text << station.name;
    if (current && files.current->muted) out << "  (muted)";
    out << "\n";
  }
  return kExitOk;
}

}  // namespace fmremote
