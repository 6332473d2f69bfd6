// helper_program.h - the long-running services (mpris, lirc) are programs of their own, so that
// the one-shot commands load none of their libraries: fmremote runs the helper in its own place.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "text_out.h"

namespace fmremote {

// Where the helper NAME may be, in order: next to `self` (the build tree, or a bin/ that holds
// both), then in ../libexec/fmremote/ beside it (make install's layout).
std::vector<std::filesystem::path> HelperCandidates(const std::filesystem::path& self,
                                                    std::string_view name);

// Replaces this process with the helper NAME, found from /proc/self/exe, handing it argv as
// it is. Returns only when no candidate could be run, with an exit code, having said why on err.
int ExecHelper(std::string_view name, char** argv, TextOut& err);

}  // namespace fmremote
