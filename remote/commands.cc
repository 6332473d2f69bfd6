// commands.cc - fmremote's one-shot commands over the link.
#include "commands.h"

#include <cstdio>

#include "link_session.h"

namespace fmremote {
namespace {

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
    case ERROR_ACCESS_DENIED:
      return "the pipe directory must be yours and closed to group and others, and the pipe "
             "must be served by your own user";
    case ERROR_PATH_NOT_FOUND: return "the pipe directory cannot be made";
    case ERROR_FILENAME_EXCED_RANGE: return "the pipe's path is too long for a socket" + where;
    default: return "code " + std::to_string(rc) + where;
  }
}

// Gets linked by the deadline, saying why not on err.
bool Attach(LinkSession& session, Clock::time_point deadline, const Options& options,
            std::ostream& err) {
  AttachState state = AttachBy(session, deadline);
  if (state == AttachState::Linked) return true;
  err << "fmremote: ";
  switch (state) {
    case AttachState::Looking:
    case AttachState::Waiting:
      err << "the FM module did not join " << lumitune::kPipeName << " within "
          << Seconds(options.timeoutSeconds) << " (is the TV viewer running with fmbridge?)\n";
      break;
    case AttachState::Busy:
      err << lumitune::kPipeName << " is held by another program; try again when it has finished\n";
      break;
    default:
      err << "cannot use " << lumitune::kPipeName << ": " << WhyNoPipe(session.LastRc()) << "\n";
      break;
  }
  return false;
}

std::string Describe(const Options& options) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f MHz %s", options.mhz, options.muted ? "muted" : "unmuted");
  return text;
}

}  // namespace

int RunTune(const Options& options, std::ostream& out, std::ostream& err) {
  LinkSession session;
  Clock::time_point deadline = DeadlineAfter(options.timeoutSeconds);
  if (!Attach(session, deadline, options, err)) return kExitNoAnswer;
  unsigned char command = options.muted ? lumitune::kTuneMuted : lumitune::kTune;
  if (!SendBy(session, command, options.mhz, DeadlineAfter(options.timeoutSeconds))) {
    err << "fmremote: the packet could not go out: "
        << (session.Linked() ? "the pipe stayed full" : "the link to the FM module broke") << "\n";
    return kExitNoAnswer;
  }
  // The module takes the packet at its next read, up to a second away, and confirms it a cycle
  // later: this wait gets a time-out of its own.
  if (!ReceiveUntil(session, DeadlineAfter(options.timeoutSeconds),
                    [](LinkSession& s) { return s.SendConfirmed(); })) {
    err << "fmremote: the FM module did not confirm " << Describe(options) << " within "
        << Seconds(options.timeoutSeconds) << "\n";
    return kExitNoAnswer;
  }
  out << "tuned to " << Describe(options) << "\n";
  return kExitOk;
}

int RunStatus(const Options& options, std::ostream& out, std::ostream& err) {
  LinkSession session;
  Clock::time_point deadline = DeadlineAfter(options.timeoutSeconds);
  if (!Attach(session, deadline, options, err)) return kExitNoAnswer;
  if (!ReceiveUntil(session, deadline, [](LinkSession& s) { return s.PresenceSeen() > 0; })) {
    err << "fmremote: the FM module is off-line: "
        << (session.Linked() ? "no presence record within " + Seconds(options.timeoutSeconds)
                             : std::string("the link broke"))
        << "\n";
    return kExitNoAnswer;
  }
  out << "on-line\n";
  return kExitOk;
}

}  // namespace fmremote
