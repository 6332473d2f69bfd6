/* tv_window_object.h - the C interface of the TV window's shared object (tv-window.so), which
 * vidora-host loads only for --window, so that a start without a window loads no X library.
 *
 * The object holds TvWindow and everything under it (Xlib, the X error chain) and its own copy
 * of the C++ runtime, so nothing but C types crosses: an opaque window, numbers, C strings and a
 * plain function for the keys. No exception leaves an entry point. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Changes whenever the table below does: an object of another build is refused. */
#define TV_WINDOW_OBJECT_VERSION 1u
/* The one symbol the object exports. */
#define TV_WINDOW_OBJECT_ENTRY "TvWindowObjectCalls"

typedef struct TvWindowObjectWindow TvWindowObjectWindow;

typedef struct {
  unsigned width, height;
  int x, y;
} TvWindowObjectGeometry;

/* Receives each key press: the character it types (0 if none) and the keycode's low byte. */
typedef void (*TvWindowObjectKeyFn)(void* context, unsigned char key, unsigned char skey);

typedef struct {
  /* Opens $DISPLAY and shows the window; NULL with a one-line reason in `error` (always
   * NUL-terminated when error_size > 0). */
  TvWindowObjectWindow* (*open)(const TvWindowObjectGeometry* geometry, char* error,
                                size_t error_size);
  void (*close)(TvWindowObjectWindow* window);
  uint32_t (*id)(const TvWindowObjectWindow* window); /* the modules' hwnd */
  int (*fd)(const TvWindowObjectWindow* window);
  int (*lost)(const TvWindowObjectWindow* window);
  const char* (*display_name)(const TvWindowObjectWindow* window); /* lives as the window */
  void (*set_status)(TvWindowObjectWindow* window, const char* status);
  int (*await_shown)(TvWindowObjectWindow* window, long limit_ms);
  /* Hands every key that is ready to `key`; 0 once the window has ended. */
  int (*pump)(TvWindowObjectWindow* window, TvWindowObjectKeyFn key, void* context);
} TvWindowObjectTable;

/* The table, or NULL when the object does not speak `version`. */
typedef const TvWindowObjectTable* (*TvWindowObjectCallsFn)(unsigned version);

#ifdef __cplusplus
}
#endif
