// fmbridge.h - the FM bridge module's globals and its internal operations.
// The globals live in a namespace of their own: a file-scope `pipe` would collide with pipe(2).
#pragma once

#include <cstdint>

#include "fair_mutex.h"
#include "tvplugin.h"

// The module's promises beside the contract (include/tvplugin.h):
//   PLINIT   finds the tuner, opens the tuner log, and starts the link thread, which calls I2CW
//            (under tuneLock) from then on; a PLINIT made again keeps the one link.
//   PLPRESS  the F hotkey: tunes on the host's thread, serialised with the link thread's tunings
//            by tuneLock, in the order they were asked for.
//   PLDONE   ends the link: wakes the link thread and waits for it to end, then closes pipe.log
//            and the pipe's endpoint, so that the module can be unloaded. The hotkey goes on: a
//            PLPRESS after PLDONE still tunes, through I2CW. The module's unload, or the
//            process's end, without PLDONE ends the link the same way (lifecycle.cc).
namespace fmbridge {

// The tuning lock: the hotkey and the link thread both tune, and a PLINIT made again while the
// link runs changes what a tuning reads. Fair, so that tunings go in the order they were asked
// for: a flood's records come one after another on the link thread, and the hotkey's tuning
// waits behind one of them at most.
extern base::FairMutex tuneLock;

// Lifecycle and discovery (all zero at load).
extern PLCALLS Pl GUARDED_BY(tuneLock);      // the module's own copy of the host's service table
extern ULONG i2c_addr GUARDED_BY(tuneLock);  // the tuner's 8-bit I2C address; 0 if none answered
extern int32_t Inited;                       // 1 once PLINIT has done its work

// Tuning (all zero at load).
extern int32_t mute GUARDED_BY(tuneLock);     // one-shot mute request for the next tuning
extern uint8_t control GUARDED_BY(tuneLock);  // control byte of the latest tuning
extern uint8_t band GUARDED_BY(tuneLock);     // band byte of the latest tuning
extern int32_t N GUARDED_BY(tuneLock);        // divider of the latest tuning

extern const char kBanner[];

// Probes the bus for the tuner and starts the tuner log afresh. Returns 0.
int InitStructures() REQUIRES(tuneLock);

// The synthesizer's divider for `hundredths` of a MHz in the tuner's range, by the divider rule
// (include/pll_bytes.h; lumitune::Divider): a frequency between two steps tunes the step below
// it, a frequency on a step tunes that step even when its decimal form, as a double, came out a
// hair below it (66.10 MHz is 6609.999999999999 hundredths).
int32_t Divider(double hundredths);

// Programs the tuner for `hundredths` of a MHz; returns 0. Callers go through Tune().
int SetFreq(double hundredths) REQUIRES(tuneLock);

// 1 if `path` names an existing entry that is not a directory, else 0.
int fexist(const char* path);

// The one way in to the tuner: sets `mute` and tunes as a single step, so that two callers'
// tunings never interleave their bus writes and a mute request stays with its own tuning.
void Tune(int32_t muteRequest, double hundredths) EXCLUDES(tuneLock);

// The hotkey's frequency text: the number at the start of `text`, read as atof would in the
// "C" locale whatever locale the host has set.
double ParseFrequencyText(const char* text);

// Reads the first line of `path` (at most 127 characters, through the first line feed) into
// `line`. False when the file is missing, unreadable, not a regular file, a link in a directory
// that others may write (the text streams' rules), or empty.
bool ReadFirstLine(const char* path, char (&line)[128]);

}  // namespace fmbridge
