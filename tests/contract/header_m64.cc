// The native build's table: one ULONG padded to a pointer, then six pointers.
#include <cstddef>

#include "tvplugin.h"

static_assert(sizeof(void*) != 8 || sizeof(PLCALLS) == 56, "56 bytes on a 64-bit build");
static_assert(sizeof(void*) != 8 || offsetof(PLCALLS, I2CR) == 8, "4 bytes of padding after Total");
static_assert(sizeof(ULONG) == 4 && sizeof(BOOL) == 4 && sizeof(APIRET) == 4 && sizeof(HWND) == 4,
              "32-bit platform types");
static_assert(sizeof(PFN_I2CR(nullptr)(0)) == 4, "I2CR returns a 32-bit value");
