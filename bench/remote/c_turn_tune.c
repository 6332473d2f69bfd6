/* c_turn_tune: the least a remote in a crowd can be, a reference of remote_bench: a C program that
 * takes the remotes' turn (an open file description lock on argv[1], the turn file, waited for),
 * joins the pipe's socket (argv[2]), looking again every 100 us while the module makes it anew,
 * writes one 9-byte tune record, reads the module's answer, and exits, which lets the turn go.
 * Exit status 0 once answered, 1 on any failure or after 5 s without. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int take_turn(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) return -1;
  return fd;
}

static int join(const char* path) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path);
  for (int tries = 0; tries < 50000; ++tries) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) return fd;
    close(fd);
    if (errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN) return -1;
    usleep(100);
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 3 || strlen(argv[2]) >= sizeof(((struct sockaddr_un*)0)->sun_path)) return 2;
  if (take_turn(argv[1]) < 0) return 1;
  int fd = join(argv[2]);
  if (fd < 0) return 1;
  unsigned char record[9] = {2}; /* tune to 99.025 MHz */
  double mhz = 99.025;
  memcpy(record + 1, &mhz, sizeof mhz);
  if (write(fd, record, sizeof record) != (ssize_t)sizeof record) return 1;
  struct pollfd p = {fd, POLLIN, 0};
  unsigned char answer[9];
  return poll(&p, 1, 5000) == 1 && read(fd, answer, sizeof answer) > 0 ? 0 : 1;
}
