/* c_flood_server: the least a host and its module can do for a flood of tune records, a reference
 * of flood_bench. It serves a Unix socket at argv[1], takes one client and reads its 9-byte records
 * as they come; for each read it prints the module's ">" line, and for each record it does what a
 * tuning does in files: the log's two lines appended to kavtun.log (kept open, flushed each
 * tuning), a look whether "alps" exists, and the tuner's line on standard output, one write each
 * ("tuner 0xc2: 99.05 MHz unmuted (control 0x88 band 0xa6 divider 0x0640)"). It ends when the
 * client goes.
 * With --log-per-tuning (after the socket's path) the log is instead opened for each tuning as
 * the module must: fopen "a", locked (flock, not waiting), the two lines, unlocked, fclosed.
 * With --log-checked, opened each tuning as the module's file helper opens a log in a directory
 * only this user changes: the directory and the name looked at first (stat "." and the user's
 * id, lstat), the name opened without waiting nor following a link, the file checked to be the
 * one looked at (fstat) and made blocking again (fcntl); then as --log-per-tuning. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static void log_lines(FILE* log, int hundredths) {
  fputs("unmute\n", log);
  fprintf(log, "New frequency: %d.%02d\n", hundredths / 100, hundredths % 100);
  fflush(log);
}

enum log_way { LOG_KEPT, LOG_PER_TUNING, LOG_CHECKED };

/* The log opened for one tuning, the plain way or the module's careful one. */
static FILE* open_log(enum log_way way) {
  if (way == LOG_PER_TUNING) return fopen("kavtun.log", "a");
  struct stat dir, looked, opened;
  if (fstatat(AT_FDCWD, ".", &dir, 0) != 0 || dir.st_uid != geteuid() ||
      fstatat(AT_FDCWD, "kavtun.log", &looked, AT_SYMLINK_NOFOLLOW) != 0)
    return NULL;
  const int how = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  int fd = openat(AT_FDCWD, "kavtun.log", how | O_NONBLOCK);
  if (fd < 0) return NULL;
  FILE* log = NULL;
  if (fstat(fd, &opened) == 0 && opened.st_ino == looked.st_ino && fcntl(fd, F_SETFL, how) == 0)
    log = fdopen(fd, "a");
  if (log == NULL) close(fd);
  return log;
}

/* `kept` null: the log is opened, locked, written, unlocked and closed for this tuning alone. */
static void tuning(FILE* kept, enum log_way way, double mhz) {
  int hundredths = (int)(mhz * 100.0 + 0.5);
  FILE* log;
  if (kept != NULL) {
    log_lines(kept, hundredths);
  } else if ((log = open_log(way)) != NULL) {
    if (flock(fileno(log), LOCK_EX | LOCK_NB) == 0) {
      log_lines(log, hundredths);
      (void)flock(fileno(log), LOCK_UN);
    }
    fclose(log);
  }
  struct stat alps;
  (void)stat("alps", &alps);
  char line[128];
  int n = snprintf(line, sizeof line,
                   "tuner 0xc2: %d.%02d MHz unmuted (control 0x88 band 0xa6 divider 0x%04x)\n",
                   hundredths / 100, hundredths % 100, (hundredths + 1070) / 5);
  if (write(STDOUT_FILENO, line, (size_t)n) != n) return;
}

int main(int argc, char** argv) {
  enum log_way way = LOG_KEPT;
  if (argc == 3 && strcmp(argv[2], "--log-per-tuning") == 0) way = LOG_PER_TUNING;
  if (argc == 3 && strcmp(argv[2], "--log-checked") == 0) way = LOG_CHECKED;
  if ((argc != 2 && way == LOG_KEPT) || strlen(argv[1]) >= sizeof(((struct sockaddr_un*)0)->sun_path))
    return 2;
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
  if (way != LOG_KEPT) {
    fclose(log);
    log = NULL;
  }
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
      if (buffer[at] == 2) tuning(log, way, mhz);
    }
    kept = have - at;
    memmove(buffer, buffer + at, kept);
  }
  if (log != NULL) fclose(log);
  unlink(argv[1]);
  return 0;
}
