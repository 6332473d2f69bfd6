/*
 * Works out in three steps, joined by socket inode numbers, which process a server is talking to.
 * The server's descriptor links under /proc give the inodes of its sockets, a netlink dump of
 * connected Unix sockets gives the peer inode of the one bound to the pipe's path, and a walk over
 * the processes in /proc finds a holder of that peer. An inode or pid of 0 means none at each
 * step. The steps look at a live system one after another, so the answer can be out of date when
 * it is returned.
 */
#include "dospipe_peer.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "unique_fd.h"

namespace os2 {

namespace {

using Inode = unsigned long;

// The inode of a descriptor's socket, from its link "socket:[N]"; 0 when it is no socket.
Inode SocketInode(const std::string& link) {
  char target[64];
  // readlink adds no terminator, so one byte is kept back for it.
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  if (std::strncmp(target, "socket:[", 8) != 0) return 0;
  // The number ends at the bracket: "socket:[48213]" gives 48213.
  return std::strtoul(target + 8, nullptr, 10);
}

// Calls `each(fdLink)` for each descriptor of process `pid` until it returns true.
template <typename Each>
bool AnyDescriptor(const std::string& pid, Each each) {
  std::string dir = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(dir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] != '.' && (found = each(dir + "/" + entry->d_name))) break;
  }
  ::closedir(fds);
  return found;
}

std::set<Inode> SocketsOf(pid_t pid) {
  std::set<Inode> sockets;
  AnyDescriptor(std::to_string(pid), [&](const std::string& link) {
    if (Inode inode = SocketInode(link)) sockets.insert(inode);
    // False keeps the walk going, so that it reaches every descriptor.
    return false;
  });
  return sockets;
}

// What one connected socket of the dump says: its inode, the name it is bound to, its peer.
struct Paired {
  Inode inode = 0;
  std::string name;
  Inode peer = 0;
};

Paired Read(const unix_diag_msg* msg, size_t length) {
  Paired paired{msg->udiag_ino, {}, 0};
  auto* attr = reinterpret_cast<const rtattr*>(msg + 1);
  // The caller must have checked that `length` covers the fixed message, or this subtraction would
  // wrap to a huge size.
  size_t left = length - NLMSG_ALIGN(sizeof *msg);
  for (; RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
    const char* data = static_cast<const char*>(RTA_DATA(attr));
    size_t size = RTA_PAYLOAD(attr);
    // Cut at the first zero byte, so a terminator sent with the name does not spoil the comparison
    // with a path.
    if (attr->rta_type == UNIX_DIAG_NAME) paired.name.assign(data, strnlen(data, size));
    if (attr->rta_type == UNIX_DIAG_PEER && size >= sizeof(uint32_t)) {
      uint32_t peer = 0;
      std::memcpy(&peer, data, sizeof peer);
      paired.peer = peer;
    }
  }
  return paired;
}

bool AskForConnectedUnixSockets(int diag) {
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = 1u << TCP_ESTABLISHED;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  return ::send(diag, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask);
}

// The peer of the first socket among `sockets` bound to `name`; 0 when there is none.
Inode PeerOf(const std::set<Inode>& sockets, const std::string& name) {
  base::UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag || !AskForConnectedUnixSockets(diag.get())) return 0;
  alignas(nlmsghdr) char buffer[32 * 1024];
  Inode peer = 0;
  // A dump may span several datagrams; it ends at a DONE or ERROR message, or when recv fails.
  for (;;) {
    ssize_t got = ::recv(diag.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return peer;
    size_t left = static_cast<size_t>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return peer;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
      Paired p = Read(static_cast<const unix_diag_msg*>(NLMSG_DATA(h)), h->nlmsg_len - NLMSG_HDRLEN);
      // An accepted socket carries its listener's bound name, so the path picks the pipe's
      // connection out of the server's other sockets.
      if (peer == 0 && sockets.count(p.inode) != 0 && p.name == name) peer = p.peer;
    }
  }
}

// The process (one of them, when several share it) holding the socket `inode`.
pid_t HolderOf(Inode inode) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t holder = 0;
  while (struct dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not wholly a number, such as "self", and this process itself.
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    if (AnyDescriptor(entry->d_name, [&](const std::string& link) { return SocketInode(link) == inode; })) {
      holder = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(proc);
  return holder;
}

}  // namespace

pid_t ServerPeerPid(pid_t server, const std::string& socketPath) {
  if (server <= 0) return 0;
  std::set<Inode> sockets = SocketsOf(server);
  if (sockets.empty()) return 0;
  Inode peer = PeerOf(sockets, socketPath);
  // 0 must not reach HolderOf: SocketInode gives 0 for a descriptor that is no socket, so an
  // ordinary open file would match.
  return peer != 0 ? HolderOf(peer) : 0;
}

}  // namespace os2
