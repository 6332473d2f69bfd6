/* sound_object.h - the C interface of the sound loop's shared object (sound-loop.so), which
 * vidora-host loads only when --audio (or --radio's own card) asks for a sound loop, so that a
 * start without one loads no sound library.
 *
 * The object holds SoundLoop and everything under it (alsa-lib) and its own copy of the C++
 * runtime, so nothing but C types crosses: an opaque loop, numbers, C strings and a plain
 * function for the loop's changes of state. No exception leaves an entry point. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Changes whenever the table below does: an object of another build is refused. */
#define SOUND_OBJECT_VERSION 1u
/* The one symbol the object exports. */
#define SOUND_OBJECT_ENTRY "SoundObjectCalls"

typedef struct SoundObjectLoop SoundObjectLoop;

/* Called on the loop's own thread whenever its state in words changes. */
typedef void (*SoundObjectStateFn)(void* context);

typedef struct {
  /* Opens and sets up both devices; NULL with a one-line reason in `error` (always
   * NUL-terminated when error_size > 0). */
  SoundObjectLoop* (*open)(const char* capture, const char* playback, char* error,
                           size_t error_size);
  void (*close)(SoundObjectLoop* loop); /* stops its thread, if started, and closes the devices */
  void (*start)(SoundObjectLoop* loop, SoundObjectStateFn on_state, void* context);
  void (*set_muted)(SoundObjectLoop* loop, int muted);
  void (*set_volume)(SoundObjectLoop* loop, double volume);
  double (*volume)(const SoundObjectLoop* loop);
  /* The state in words into `text` (NUL-terminated when size > 0); its whole length. */
  size_t (*state)(const SoundObjectLoop* loop, char* text, size_t size);
} SoundObjectTable;

/* The table, or NULL when the object does not speak `version`. */
typedef const SoundObjectTable* (*SoundObjectCallsFn)(unsigned version);

#ifdef __cplusplus
}
#endif
