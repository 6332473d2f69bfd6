// own_object.h - loading one of the host's own shared objects (tv-window.so, sound-loop.so):
// the host links neither, and loads each, with the libraries under it, only when an option asks
// for what it holds. Each exports one C function that hands out its table for a version.
#pragma once

#include <string>

#include "dl_handle.h"

namespace vhost {

// How an object is named in the one line that says why it cannot be had: `option` ("--window")
// and `noun` ("TV window").
struct OwnObjectNames {
  const char* option;
  const char* noun;
};

// Loads the object at `path` into `object` and returns its function `entry`; null with `error`.
// RTLD_NODELETE: the object, and the libraries under it, stay to the process's end (Xlib's and
// alsa-lib's process-wide state is not made to be unloaded).
void* OpenOwnObject(const std::string& path, const char* entry, const OwnObjectNames& names,
                    DlHandle& object, std::string& error);

// "--window: PATH is not this host's TV window (no ENTRY of its version)".
std::string NotThisHosts(const std::string& path, const char* entry, const OwnObjectNames& names);

// The table `entry` gives for `version`; null with `error` when the object is missing, not a
// shared object, or not this host's (no such entry, or not of that version).
template <typename Table>
const Table* LoadOwnObject(const std::string& path, const char* entry, unsigned version,
                           const OwnObjectNames& names, DlHandle& object, std::string& error) {
  void* function = OpenOwnObject(path, entry, names, object, error);
  if (function == nullptr) return nullptr;
  const Table* calls = reinterpret_cast<const Table* (*)(unsigned)>(function)(version);
  if (calls == nullptr) error = NotThisHosts(path, entry, names);
  return calls;
}

}  // namespace vhost
