/* c_tune: the least a tuning command can be, a reference of remote_bench: a C program that joins
 * the pipe's socket (argv[1]), writes one 9-byte tune record and waits until the module has read
 * it: every byte we wrote read (the socket's outgoing queue empty) and a record of the module's
 * since, as fmremote confirms a tuning. Exit status 0 once confirmed, 1 after 5 s without. */
#include <errno.h>
#include <linux/sockios.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path)) return 2;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, argv[1]);
  /* Right after a remote has left, the module is a moment away from listening again: as any
   * client would, look again (for 5 s at most). */
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 50000; ++tries) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) break;
    close(fd);
    fd = -1;
    if (errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN) return 1;
    usleep(100);
  }
  if (fd < 0) return 1;
  unsigned char record[9] = {2};  /* tune to 99.025 MHz */
  double mhz = 99.025;
  memcpy(record + 1, &mhz, sizeof mhz);
  if (write(fd, record, sizeof record) != (ssize_t)sizeof record) return 1;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return 1;
    unsigned char answer[9];
    if (read(fd, answer, sizeof answer) <= 0) return 1;
    int unread = 0;
    if (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0) return 0;
  }
}
