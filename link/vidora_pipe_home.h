// vidora_pipe_home.h - where this application's pipes live: the variable that names their
// directory and the folder's name under $XDG_RUNTIME_DIR (or /tmp). Both ends of the link, and
// every test, benchmark and fuzz target, build on this one choice; the kernel layer asks for it
// through os2::ApplicationPipeHome (pipe_home.h), answered in vidora_pipe_home.cc.
#pragma once

namespace lumitune {

inline constexpr char kPipeDirectoryVariable[] = "VIDORA_PIPE_DIR";
inline constexpr char kPipeFolder[] = "vidora-pipes";

}  // namespace lumitune
