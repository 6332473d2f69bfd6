// xdg_paths.cc - where fmremote keeps its files.
#include "xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pipe_place.h"

namespace fmremote {
namespace {

std::optional<std::filesystem::path> AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  // The first character settles every case: an empty value begins with the terminating zero, so it
  // is refused like a relative path.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> Home() {
  if (auto home = AbsoluteFromEnv("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The call returns zero even when the user has no entry, hence the check of `found`; pw_dir
  // points into `buffer`, and the returned path holds its own copy.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// Below the 255 bytes a file name may have, with room for the temporary files' names.
constexpr size_t kMaxStateName = 200;

std::string Hex(uint64_t value, int digits) {
  char text[20];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string StateFileName(const std::string& pipeDirectory) {
  std::string name = "state@";
  for (unsigned char c : pipeDirectory) {
    // '%' is escaped too, so two directories cannot share an escaped name: "/a" gives "%2Fa",
    // while a literal "%2Fa" gives "%252Fa".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    name += plain ? std::string(1, static_cast<char>(c)) : "%" + Hex(c, 2);
  }
  // The prefix counts: 65 escaped bytes make 6 + 195 = 201 characters, one too many, and the hash
  // is used.
  if (name.size() <= kMaxStateName) return name;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Taken over the raw bytes. A change to the constants or the order would give the same directory
  // another name, and its saved state would no longer be found.
  for (unsigned char c : pipeDirectory) hash = (hash ^ c) * 1099511628211ull;
  return "state#" + Hex(hash, 16);
}

std::optional<RemotePaths> FindRemotePaths(std::string* error) {
  std::optional<std::filesystem::path> config = AbsoluteFromEnv("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> state = AbsoluteFromEnv("XDG_STATE_HOME");
  // The home directory is needed only for a variable that is missing; with both set, having none
  // is no error.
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
  return RemotePaths{*config / "fmremote" / "stations",
                     *state / "fmremote" / StateFileName(os2::ChosenPipeDirectory())};
}

std::vector<std::filesystem::path> LircrcCandidates() {
  std::vector<std::filesystem::path> candidates;
  std::optional<std::filesystem::path> home = Home();
  // Without a home an absolute XDG_CONFIG_HOME still gives one candidate; whether the files exist
  // is not checked here.
  if (auto config = AbsoluteFromEnv("XDG_CONFIG_HOME")) candidates.push_back(*config / "lircrc");
  else if (home) candidates.push_back(*home / ".config" / "lircrc");
  if (home) candidates.push_back(*home / ".lircrc");
  return candidates;
}

}  // namespace fmremote
