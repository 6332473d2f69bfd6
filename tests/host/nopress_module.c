/* A module for the host's tests that lacks its PLPRESS entry point. */
#include "tvplugin.h"

APIRET PLINIT(PLCALLS* calls, HWND hwnd, ULONG version) {
  (void)calls;
  (void)hwnd;
  (void)version;
  return 0;
}

APIRET PLDONE(void) { return 0; }
