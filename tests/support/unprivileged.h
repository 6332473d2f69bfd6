// Running part of a test as an unprivileged user, whoever runs the suite. Root passes every
// permission check, so a suite run as root (as CI runs it) would never see what a user sees:
// there the part runs in a forked child that has dropped to a uid and gid no account has. Run by
// a user, it runs in a forked child as that user. It is never skipped.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "forked_child.h"

namespace testutil {

// A uid and a gid (the same number) that no account and no group has, from `from` on.
inline uid_t UnusedId(uid_t from = 61000) {
  for (uid_t id = from;; ++id) {
    if (getpwuid(id) == nullptr && getgrgid(static_cast<gid_t>(id)) == nullptr) return id;
  }
}

// Who the unprivileged part runs as: an unused id as root, else this user.
inline uid_t UnprivilegedUid() { return geteuid() == 0 ? UnusedId() : geteuid(); }

// Gives `path` to the unprivileged user (as root; a user's own files are theirs already).
inline bool GiveToUnprivileged(const std::filesystem::path& path, uid_t uid) {
  if (geteuid() != 0) return true;
  return lchown(path.c_str(), uid, static_cast<gid_t>(uid)) == 0;
}

// A directory of another user's for a test to point at: as root, `made`, created with mode 0700
// and given to an unused id; as a user (who cannot give a directory away), the root directory
// when someone else owns it. Empty when there is none. *owner gets its owner.
inline std::filesystem::path AnotherUsersDirectory(const std::filesystem::path& made,
                                                   uid_t* owner, uid_t notFor = geteuid()) {
  struct stat st {};
  if (geteuid() == 0) {
    uid_t other = UnusedId(notFor + 1);
    std::filesystem::create_directory(made);
    if (chmod(made.c_str(), 0700) != 0 || lchown(made.c_str(), other, other) != 0) return {};
    *owner = other;
    return made;
  }
  if (lstat("/", &st) != 0 || st.st_uid == geteuid()) return {};
  *owner = st.st_uid;
  return "/";
}

// Runs `body` in a forked child as `uid` (as root: after dropping every group and id to it,
// saved ids included, so it cannot come back). `body` returns "" on success, else what went
// wrong; so does this, with the child's own failures (a crash, a hang, ids that would not drop)
// said.
inline std::string AsUnprivileged(const std::function<std::string()>& body,
                                  uid_t uid = UnprivilegedUid()) {
  int report[2];
  if (pipe(report) != 0) return "no pipe for the child's report";
  std::fflush(nullptr);
  ForkedChild child([&] {
    close(report[0]);
    std::string text;
    if (geteuid() == 0) {
      gid_t gid = static_cast<gid_t>(uid);
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
          setresuid(uid, uid, uid) != 0 || geteuid() != uid || setuid(0) == 0) {
        text = "cannot drop to uid " + std::to_string(uid);
      }
    }
    if (text.empty()) text = body();
    if (text.empty()) text = "ok";
    return write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  close(report[1]);
  // Until the child closes its end, with a deadline: a child that hangs is killed by Wait.
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{report[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
    char buffer[512];
    ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int code = child.Wait();
  if (code != 0) return "the child ended with " + std::to_string(code) + " after: " + text;
  if (text == "ok") return "";
  return text.empty() ? "the child said nothing" : text;
}

}  // namespace testutil
