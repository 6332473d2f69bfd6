/* c_client_start: the least a remote's start can be, the reference of vidora_start_bench: a C
 * program that joins the pipe's socket (argv[1]) and writes one 9-byte record, a presence record
 * as the module writes it. Exit status 0 once written. With a module's path after the socket's,
 * it loads the module first as the host does (dlopen, RTLD_NOW), and runs none of it: what the
 * module's load alone adds to a start. */
#include <dlfcn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if ((argc != 2 && argc != 3) || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path))
    return 2;
  if (argc == 3 && dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == NULL) return 3;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, argv[1]);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  const unsigned char record[9] = {0};
  return write(fd, record, sizeof record) == (ssize_t)sizeof record ? 0 : 1;
}
