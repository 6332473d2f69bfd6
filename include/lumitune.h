/*
 * lumitune.h - the wire format of the link between fmbridge and its remote controller.
 *
 * The pipe carries fixed 9-byte records both ways: a command byte, then the frequency in MHz as
 * a little-endian IEEE-754 double. No header, length, checksum or reply.
 */
#ifndef LUMITUNE_H
#define LUMITUNE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LUMITUNE_ONLINE = 0,     /* presence; frequency ignored */
  LUMITUNE_TUNE = 2,       /* tune to freqMHz */
  LUMITUNE_TUNE_MUTED = 4  /* tune to freqMHz, muted */
};

#pragma pack(push, 1)
typedef struct structLumitunePacket {
  unsigned char command; /* one of the LUMITUNE_ values; others are ignored */
  double freqMHz;        /* little-endian; 0.0 in every packet the module sends */
} structLumitunePacket;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(structLumitunePacket) == 9, "a record is 9 bytes");
#else
_Static_assert(sizeof(structLumitunePacket) == 9, "a record is 9 bytes");
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the record's double is little-endian on the wire; this build would need to swap it"
#endif

#ifdef __cplusplus
}
#endif

#endif /* LUMITUNE_H */
