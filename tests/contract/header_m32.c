/* Compiled with -m32: the service table of a 32-bit build is 28 bytes with no gaps. */
#include <stddef.h>

#include "tvplugin.h"

_Static_assert(sizeof(void*) == 4, "built for 32 bits");
_Static_assert(sizeof(PLCALLS) == 28, "28-byte table");
_Static_assert(offsetof(PLCALLS, I2CR) == 4 && offsetof(PLCALLS, I2CW) == 8 &&
                   offsetof(PLCALLS, I2CT) == 12 && offsetof(PLCALLS, SwitchMute) == 16 &&
                   offsetof(PLCALLS, SetRegister) == 20 && offsetof(PLCALLS, GetRegister) == 24,
               "offsets 0, 4, ... 24");
_Static_assert(sizeof(ULONG) == 4 && sizeof(BOOL) == 4 && sizeof(APIRET) == 4 && sizeof(HWND) == 4,
               "32-bit platform types");
