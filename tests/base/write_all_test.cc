// Writing all bytes: through short writes, and through a signal that interrupts a blocked write.
#include "write_all.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

void Ignore(int) {}

// Reads everything until the write end is closed.
std::string ReadToEnd(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buffer, static_cast<size_t>(n));
  }
}

TEST(WriteAll, ABlockedWriteInterruptedByASignalGoesOnToTheEnd) {
  // A handler without SA_RESTART: the interrupted write fails with EINTR and must be made again.
  struct sigaction action {}, previous {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Far more than the pipe holds, so the write blocks until the reader drains it.
  const std::string bytes(1 << 20, 'x');
  std::atomic<bool> done{false};
  bool wrote = false;
  std::thread writing([&] {
    wrote = base::WriteAll(fds[1], bytes);
    done = true;
    close(fds[1]);
  });
  // Interrupt the writer a few times while it waits on the full pipe, then drain.
  for (int i = 0; i < 5 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(writing.native_handle(), SIGUSR1);
  }
  std::string got = ReadToEnd(fds[0]);
  writing.join();
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(wrote);
  EXPECT_EQ(got.size(), bytes.size());
}

TEST(WriteAll, AReaderThatHasGoneEndsItWithFalse) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_FALSE(base::WriteAll(fds[1], std::string_view("lost\n")));
  close(fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
