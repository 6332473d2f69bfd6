/* c_stations: the least `fmremote stations` can be, a reference of remote_bench: a C program that
 * reads the stations file (argv[1]), parses each line into a frequency and a name (comments and
 * blank lines skipped), sorts the stations by frequency and by name to find duplicates of either,
 * and prints the list as the command does: "  101.70 MHz  Radio Nord". Exit status 0 when the
 * file is read and has no duplicates. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

struct station {
  int hundredths;
  const char* name;
};

static int by_frequency(const void* a, const void* b) {
  return ((const struct station*)a)->hundredths - ((const struct station*)b)->hundredths;
}

static int by_name(const void* a, const void* b) {
  return strcasecmp(*(const char* const*)a, *(const char* const*)b);
}

/* One line into *out; 0 for a blank or comment line. */
static int parse_line(char* line, struct station* out) {
  char* hash = strchr(line, '#');
  if (hash) *hash = '\0';
  char* end;
  double mhz = strtod(line, &end);
  if (end == line) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  char* last = end + strlen(end);
  while (last > end && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r')) --last;
  *last = '\0';
  out->hundredths = (int)(mhz * 100.0 + 0.5);
  out->name = end;
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* file = fopen(argv[1], "r");
  if (!file) return 1;
  static char text[1 << 20];
  size_t size = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[size] = '\0';
  size_t capacity = 1024, count = 0;
  struct station* stations = malloc(capacity * sizeof *stations);
  for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
    if (count == capacity) stations = realloc(stations, (capacity *= 2) * sizeof *stations);
    count += (size_t)parse_line(line, &stations[count]);
  }
  qsort(stations, count, sizeof *stations, by_frequency);
  const char** names = malloc((count + 1) * sizeof *names);
  int duplicates = 0;
  for (size_t i = 0; i < count; ++i) {
    names[i] = stations[i].name;
    duplicates += i > 0 && stations[i].hundredths == stations[i - 1].hundredths;
  }
  qsort(names, count, sizeof *names, by_name);
  for (size_t i = 1; i < count; ++i) duplicates += strcasecmp(names[i], names[i - 1]) == 0;
  for (size_t i = 0; i < count; ++i)
    printf("  %6.2f MHz  %s\n", stations[i].hundredths / 100.0, stations[i].name);
  free(names);
  free(stations);
  return duplicates > 0;
}
