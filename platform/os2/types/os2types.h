/*
 * os2types.h - the platform's basic types, with OS/2's names and 32 bits wide on every build.
 * C and C++: the plug-in contract (include/tvplugin.h) takes its types from here, and a module
 * may be written in either language. Return codes and the rest of the kernel layer's
 * definitions are C++ and live in os2def.h.
 */
#pragma once

#include <stdint.h>

typedef uint32_t ULONG;   /* unsigned 32-bit value */
typedef int32_t LONG;     /* signed 32-bit value */
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef uint32_t BOOL;    /* 0 is false, anything else true */
typedef uint32_t APIRET;  /* return code, 0 is success */
typedef uint32_t HWND;    /* window handle (an X11 window id here) */
typedef ULONG* PULONG;
typedef void* PVOID;
typedef char* PSZ;
typedef const char* PCSZ;
typedef ULONG HFILE;      /* a file or pipe handle of the kernel layer */
typedef HFILE* PHFILE;
typedef HFILE HPIPE;
typedef HPIPE* PHPIPE;
typedef ULONG TID;
