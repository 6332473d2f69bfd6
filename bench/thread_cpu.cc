// thread_cpu.cc - a thread's CPU time from /proc, and the reference sleeper.
#include "thread_cpu.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

std::string TaskFile(pid_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

double FromSchedstat(pid_t tid) {
  std::ifstream in(TaskFile(tid, "schedstat"));
  unsigned long long nanoseconds = 0;
  if (!(in >> nanoseconds)) return -1.0;
  return static_cast<double>(nanoseconds) / 1e9;
}

double FromStat(pid_t tid) {
  std::ifstream in(TaskFile(tid, "stat"));
  std::string text;
  if (!std::getline(in, text)) return -1.0;
  // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

double ThreadCpuSeconds(pid_t tid) {
  double seconds = FromSchedstat(tid);
  return seconds >= 0.0 ? seconds : FromStat(tid);
}

ReferenceSleeper::ReferenceSleeper() {
  thread_ = std::thread([this] {
    tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stop_) wake_.wait_for(hold, std::chrono::seconds(1));
  });
  while (tid_ == 0) std::this_thread::yield();
}

ReferenceSleeper::~ReferenceSleeper() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace bench
