// A module for the host's tests. It reports on stdout what the host does to it, and turns the
// keys it receives into calls of the host's services: each line (ended by '\n' or ';') is a
// command, hexadecimal numbers throughout:
//   w ADDR B1 B2   I2CW(ADDR, B1, B2, 1)        t ADDR      I2CT, prints the result
//   r ADDR         I2CR, prints the result        m ON        SwitchMute(ON)
//   s REG VALUE    SetRegister                    g REG       GetRegister, prints the result
//   x COUNT        4 threads at once, each COUNT tunings (control write, divider write) at 0xc2
// Built twice, as probe_a with a description and probe_b without one.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tvplugin.h"

#ifdef PROBE_DESCRIPTION
TVPLUGIN_DESCRIPTION(PROBE_DESCRIPTION);
#endif

namespace {

PLCALLS services;
std::string command;

__attribute__((format(printf, 1, 2))) void say(const char* fmt, ...) {
  char line[256];
  int n = std::snprintf(line, sizeof line, "probe %s: ", PROBE_NAME);
  va_list args;
  va_start(args, fmt);
  n += std::vsnprintf(line + n, sizeof line - n, fmt, args);
  va_end(args);
  if (n < static_cast<int>(sizeof line) - 1) line[n++] = '\n';
  [[maybe_unused]] ssize_t written = ::write(1, line, static_cast<size_t>(n));
}

bool AllServicesSet(const PLCALLS& c) {
  return c.I2CR && c.I2CW && c.I2CT && c.SwitchMute && c.SetRegister && c.GetRegister;
}

void TuneRepeatedly(unsigned thread, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    unsigned divider = 0x0800 + thread * 0x100 + i % 0x100;
    services.I2CW(0xC2, 0x88, 0xA6, 1);
    services.I2CW(0xC2, divider >> 8, divider & 0xFF, 1);
  }
}

void Run(const std::string& line) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(line.c_str(), "w %x %x %x", &a, &b, &c) == 3) {
    services.I2CW(a, b, c, 1);
  } else if (std::sscanf(line.c_str(), "t %x", &a) == 1) {
    say("test 0x%02x = %u", a, services.I2CT(a));
  } else if (std::sscanf(line.c_str(), "r %x", &a) == 1) {
    say("read 0x%02x = %d", a, services.I2CR(a));
  } else if (std::sscanf(line.c_str(), "m %x", &a) == 1) {
    services.SwitchMute(a);
  } else if (std::sscanf(line.c_str(), "s %x %x", &a, &b) == 2) {
    services.SetRegister(a, b);
  } else if (std::sscanf(line.c_str(), "g %x", &a) == 1) {
    say("register 0x%x = 0x%x", a, services.GetRegister(a));
  } else if (std::sscanf(line.c_str(), "x %x", &a) == 1) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(TuneRepeatedly, t, a);
    for (auto& t : threads) t.join();
    say("threads done");
  }
}

}  // namespace

extern "C" APIRET PLINIT(PLCALLS* calls, HWND hwnd, ULONG version) {
  services = *calls;
  say("init hwnd=%u version=%u services=%s", hwnd, version,
      AllServicesSet(services) ? "complete" : "incomplete");
  return 0;
}

extern "C" APIRET PLPRESS(unsigned char key, unsigned char skey) {
  say("press 0x%02x 0x%02x", key, skey);
  if (key == '\n' || key == ';') {
    Run(command);
    command.clear();
  } else {
    command.push_back(static_cast<char>(key));
  }
  return 0;
}

extern "C" APIRET PLDONE(void) {
  say("done");
  return 0;
}
