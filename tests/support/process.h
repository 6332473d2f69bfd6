// process.h - a program run as a child of a test: its arguments, working directory, extra
// environment and standard input chosen by the test, its output collected as it comes, its end
// waited for with a deadline and brought about by end_child.h. The one way the tests run a
// program.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_child.h"

namespace testutil {

using namespace std::chrono_literals;

struct Finished {
  bool ended = false;  // by itself, before the deadline; false: killed there
  int exitCode = -1;   // -1 when it did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  std::string out;     // standard output (kTerminalJob: the screen)
  std::string err;
  std::chrono::steady_clock::time_point endedAt;
  // As a shell reports it: the exit code, or 128 + the signal that ended it.
  int ExitStatus() const { return signal != 0 ? 128 + signal : exitCode; }
};

// What the program's standard input (and, for a job, its output) is.
enum class Input {
  kNull,         // /dev/null
  kPipe,         // a pipe: Send() writes it, CloseInput() ends it
  kTerminal,     // a pseudo-terminal that is the controlling terminal of a session of its own;
                 // output still goes to pipes
  kTerminalJob,  // the terminal for all three streams, the program the foreground job of a
                 // small shell stand-in, in a process group of its own: only then does Ctrl-Z
                 // stop it as under a real shell (stop signals are discarded in an orphaned group)
};

struct Command {
  Command(std::string program, std::vector<std::string> args = {}, std::filesystem::path cwd = {},
          Input input = Input::kNull)
      : program(std::move(program)), args(std::move(args)), cwd(std::move(cwd)), input(input) {}

  std::string program;  // a path, or a name looked for on PATH
  std::vector<std::string> args;
  std::filesystem::path cwd;  // empty: the test's own
  Input input = Input::kNull;
  std::vector<std::pair<std::string, std::string>> env;  // set (over the test's own) in the child
};

class Process {
 public:
  explicit Process(const Command& command);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // ends it (End) if it still runs

  pid_t Pid() const { return pid_; }  // the program's own (for a job: not the shell's)
  // Into standard input (a terminal: as typed); false once nothing reads it.
  bool Send(std::string_view bytes);
  void CloseInput();
  // Waits until the output so far contains `text`; false on timeout or once the output ended.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout = 5s) const;
  std::string Out() const;  // so far
  std::string Err() const;
  bool Running();
  void Signal(int number) const;
  // The terminal's mode now, read through its own device, and as it was before the program
  // started (one scheduled at once may change it before the test can look).
  termios TerminalMode() const;
  const termios& TerminalModeAtStart() const { return terminalAtStart_; }
  // Waits until the program is stopped (or no longer stopped); false on timeout.
  bool WaitStopped(bool stopped, std::chrono::milliseconds timeout) const;
  // Waits for the end; past the timeout it is ended (End), said on standard error, and `ended`
  // is false.
  Finished Wait(std::chrono::milliseconds timeout = 10s);
  // Ends it now: SIGTERM, SIGKILL after the grace (EndChild); `ended` says whether it had
  // already ended by itself.
  Finished End();

 private:
  void Start(const Command& command);
  void Pump();
  bool Reap();
  EndSteps Steps() const;
  void Took(const Ending& ending);
  Finished Collect(bool ended);

  std::string name_;   // the program, as the test named it
  pid_t pid_ = -1;     // the program
  pid_t waited_ = -1;  // the child we reap: the program, or the shell that runs it as a job
  bool reaped_ = false;
  int status_ = 0;
  std::chrono::steady_clock::time_point endedAt_;
  int input_ = -1;     // pipe write end or terminal master
  int terminal_ = -1;  // terminal slave, kept open here to read its mode
  termios terminalAtStart_{};
  int outFd_ = -1, errFd_ = -1;  // read ends
  int screenFd_ = -1;            // a job's terminal master, which its output is read from
  bool job_ = false;
  std::atomic<bool> outOpen_{false}, errOpen_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::thread reader_;
};

// Runs the command to its end (killed at the timeout). With Input::kPipe, `input` is written to
// the pipe, which is then closed.
Finished Run(Command command, std::string_view input = {},
             std::chrono::milliseconds timeout = 20s);

// The lines of `text` that start with one of `prefixes`.
std::vector<std::string> LinesStarting(const std::string& text,
                                       const std::vector<std::string>& prefixes);

// Stops a process with SIGSTOP and returns once every one of its threads has stopped (false if
// they have not within the timeout). kill() only queues the signal: a thread that was running
// may still read or write for a moment after it returns.
bool StopProcess(pid_t pid, std::chrono::milliseconds timeout = 10s);

// The state letter of one thread as /proc/PID/task/TID/stat gives it ('R', 'S', 'T' ...), or 0
// when it cannot be read (the thread has ended).
char ThreadState(pid_t pid, pid_t tid);

bool IsRaw(const termios& mode);
bool IsCooked(const termios& mode);

}  // namespace testutil
