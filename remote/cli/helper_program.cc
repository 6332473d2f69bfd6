// helper_program.cc - finding and running a service's own program.
#include "helper_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli_args.h"

namespace fmremote {

// Lists the places where a helper program may be and tries to execute them in turn. A successful
// execv never returns, so the loop in ExecHelper goes on only after a failure, and it gathers each
// reason until the list runs out.
std::vector<std::filesystem::path> HelperCandidates(const std::filesystem::path& self,
                                                    std::string_view name) {
  std::filesystem::path directory = self.parent_path();
  // For self /usr/bin/fmremote this gives /usr/bin/NAME, then /usr/libexec/fmremote/NAME:
  // lexically_normal removes "bin/.." from the text without looking at the disk.
  return {directory / name, (directory / ".." / "libexec" / "fmremote" / name).lexically_normal()};
}

int ExecHelper(std::string_view name, char** argv, TextOut& err) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    err << "fmremote: cannot tell where fmremote is (/proc/self/exe: " << ec.message()
        << "), so " << name << " cannot be found\n";
    return kExitNoAnswer;
  }
  std::string tried;
  for (const std::filesystem::path& candidate : HelperCandidates(self, name)) {
    ::execv(candidate.c_str(), argv);
    tried += "\n  " + candidate.string() + ": " + std::strerror(errno);
  }
  err << "fmremote: cannot run " << name << ", which serves this command:" << tried << "\n";
  return kExitNoAnswer;
}

}  // namespace fmremote
