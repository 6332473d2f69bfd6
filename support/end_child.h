// end_child.h - the one way a test, a benchmark or a helper ends a child it started, and waits on
// one: SIGTERM, a short grace, SIGKILL, then the reap, each step with a deadline. A server that
// misses its SIGTERM (an X server about to sleep can) is killed rather than waited on for good,
// and what a killed server leaves behind is removed once it is gone, but only while its lock file
// still names it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace testutil {

// Files a server removes itself when it ends in order and leaves behind when killed. After the
// reap they are removed only while `lockFile` holds the server's pid: a lock that names another
// process is that one's, and so are the files beside it.
struct LeftBehind {
  std::filesystem::path lockFile;            // the pid as text; empty: nothing to remove
  std::vector<std::filesystem::path> files;  // removed before the lock
};

// What an X server on display `display` leaves: <root>/.X<n>-lock and <root>/.X11-unix/X<n>.
// A test's stand-in passes a directory of its own as `root`.
LeftBehind XServerFiles(int display, const std::filesystem::path& root = "/tmp");

struct EndSteps {
  std::chrono::milliseconds grace{2000};          // from SIGTERM to SIGKILL
  std::chrono::milliseconds reapDeadline{10000};  // from SIGKILL to giving up on the reap
  // Where the signals go when not to the child itself: a job's program, whose shell (the child
  // reaped) exits with it. SIGKILL goes to both.
  pid_t signalled = 0;
  LeftBehind leftBehind;
};

struct Ending {
  bool byItself = false;      // it ended before any signal (WaitOrEnd, within its timeout)
  bool reaped = false;        // false: still there reapDeadline after SIGKILL
  bool killed = false;        // SIGTERM did not end it within the grace
  int status = 0;             // waitpid's; 0 for a process that is not this one's child
  bool removedFiles = false;  // its lock named it, and the lock and its files are gone
};

// Ends `pid` (a child of this process, or another's that this one may signal) and removes what
// it left behind. `name` says which child it was in what is written to standard error when it
// had to be killed or would not go.
Ending EndChild(pid_t pid, std::string_view name, const EndSteps& steps = {});

// Waits up to `timeout` for `pid` to end by itself and reaps it. Past the timeout it writes which
// child it was and what was waited for to standard error, and ends it with EndChild.
Ending WaitOrEnd(pid_t pid, std::string_view name, std::string_view waitingFor,
                 std::chrono::milliseconds timeout, const EndSteps& steps = {});

// The waitpid status of `pid` once it has ended within `timeout` (0 for a process this one cannot
// reap, once it is gone); nullopt while it still runs.
std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds timeout);

// The state /proc gives `pid` ('R', 'S', 'T' stopped, 'Z' a zombie, ...); '?' once it is gone.
char ProcessState(pid_t pid);

}  // namespace testutil
