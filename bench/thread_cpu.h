// thread_cpu.h - finding a thread that a loaded module started, and reading its CPU time.
#pragma once

#include <sys/types.h>

#include <set>

namespace bench {

// The kernel's ids of this process's threads, as /proc/self/task lists them.
std::set<pid_t> ThreadIds();

// CPU time the thread has used, in seconds: the scheduler's nanosecond account where the kernel
// keeps one (/proc/self/task/TID/schedstat), else user and system ticks (.../stat). Negative
// when the thread is gone.
double ThreadCpuSeconds(pid_t tid);

}  // namespace bench
