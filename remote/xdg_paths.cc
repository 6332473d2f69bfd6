// xdg_paths.cc - where fmremote keeps its files.
#include "xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace fmremote {
namespace {

std::optional<std::filesystem::path> AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  // Testing for the slash also covers an empty value, whose first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> Home() {
  if (auto home = AbsoluteFromEnv("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return of 0 with found null, so both are tested. pw_dir points
  // into buffer; the path returned below copies it before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<RemotePaths> FindRemotePaths(std::string* error) {
  std::optional<std::filesystem::path> config = AbsoluteFromEnv("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> state = AbsoluteFromEnv("XDG_STATE_HOME");
  // The home directory is looked up only if a variable is missing; with both set, having none is
  // no error.
  if (!config || !state) {
    std::optional<std::filesystem::path> home = Home();
    if (!home) {
      *error = "no home directory to keep the stations and the state in: set HOME (or "
               "XDG_CONFIG_HOME and XDG_STATE_HOME)";
      return std::nullopt;
    }
    if (!config) config = *home / ".config";
    if (!state) state = *home / ".local" / "state";
  }
  // Only names the files; neither they nor their directories are created here.
  return RemotePaths{*config / "fmremote" / "stations", *state / "fmremote" / "state"};
}

std::vector<std::filesystem::path> LircrcCandidates() {
  std::vector<std::filesystem::path> candidates;
  std::optional<std::filesystem::path> home = Home();
  // A set XDG_CONFIG_HOME replaces ~/.config and is not tried in addition to it; it gives a
  // candidate even without a home. ~/.lircrc comes last in both cases.
  if (auto config = AbsoluteFromEnv("XDG_CONFIG_HOME")) candidates.push_back(*config / "lircrc");
  else if (home) candidates.push_back(*home / ".config" / "lircrc");
  if (home) candidates.push_back(*home / ".lircrc");
  return candidates;
}

}  // namespace fmremote
