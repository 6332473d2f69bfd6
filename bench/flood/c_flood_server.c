/* c_flood_server: the least a host and its module can do for a flood of tune records, a reference
 * of flood_bench. It serves a Unix socket at argv[1], takes one client and reads its 9-byte records
 * as they come; for each read it prints the module's ">" line, and for each record it does what a
 * tuning does in files: the log's two lines appended to kavtun.log (kept open, flushed each
 * tuning), a look whether "alps" exists, and the tuner's line on standard output, one write each
 * ("tuner 0xc2: 99.05 MHz unmuted (control 0x88 band 0xa6 divider 0x0640)"). It ends when the
 * client goes. */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static void tuning(FILE* log, double mhz) {
  int hundredths = (int)(mhz * 100.0 + 0.5);
  fputs("unmute\n", log);
  fprintf(log, "New frequency: %d.%02d\n", hundredths / 100, hundredths % 100);
  fflush(log);
  struct stat alps;
  (void)stat("alps", &alps);
  char line[128];
  int n = snprintf(line, sizeof line,
                   "tuner 0xc2: %d.%02d MHz unmuted (control 0x88 band 0xa6 divider 0x%04x)\n",
                   hundredths / 100, hundredths % 100, (hundredths + 1070) / 5);
  if (write(STDOUT_FILENO, line, (size_t)n) != n) return;
}

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path)) return 2;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, argv[1]);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(argv[1]);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0)
    return 1;
  int client = accept(listener, NULL, NULL);
  FILE* log = fopen("kavtun.log", "w+");
  if (client < 0 || log == NULL) return 1;
  unsigned char buffer[1024 + 9];
  size_t kept = 0;
  for (;;) {
    ssize_t got = read(client, buffer + kept, 1024);
    if (got <= 0) break;
    if (write(STDOUT_FILENO, ">\n", 2) != 2) return 1;
    size_t have = kept + (size_t)got, at = 0;
    for (; at + 9 <= have; at += 9) {
      double mhz;
      memcpy(&mhz, buffer + at + 1, sizeof mhz);
      if (buffer[at] == 2) tuning(log, mhz);
    }
    kept = have - at;
    memmove(buffer, buffer + at, kept);
  }
  fclose(log);
  unlink(argv[1]);
  return 0;
}
