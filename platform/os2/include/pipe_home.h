// pipe_home.h - where the application's pipes live: the application's to name, the layer's to
// apply (pipe_place.h's ChosenPipeDirectory). The layer declares this and calls it; the
// application that links the layer defines it once, so that every end it builds agrees.
#pragma once

namespace os2 {

struct PipeHome {
  const char* directoryVariable;  // the environment variable that names the pipe directory
  const char* folder;             // the folder's name under $XDG_RUNTIME_DIR, or /tmp/FOLDER-<euid>
};

// Defined by the application, not by the layer.
PipeHome ApplicationPipeHome();

}  // namespace os2
