// remote_home.h - HOME, XDG_CONFIG_HOME and XDG_STATE_HOME inside a test's own directory, so
// that fmremote's stations and state files (and everything it starts) stay there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipe_place.h"
#include "testutil.h"
#include "xdg_paths.h"

namespace fmremote_test {

class RemoteHome {
 public:
  explicit RemoteHome(const std::filesystem::path& root)
      : home_(root / "home"), config_(root / "config"), state_(root / "state") {
    std::filesystem::create_directories(home_);
    Set("HOME", home_);
    Set("XDG_CONFIG_HOME", config_);
    Set("XDG_STATE_HOME", state_);
  }
  ~RemoteHome() {
    // An empty optional means that the variable did not exist, so it is removed rather than set to
    // an empty string, which programs can tell apart.
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  RemoteHome(const RemoteHome&) = delete;
  RemoteHome& operator=(const RemoteHome&) = delete;

  std::filesystem::path StationsFile() const { return config_ / "fmremote" / "stations"; }
  // The state of the pipe that VIDORA_PIPE_DIR names now.
  std::filesystem::path StateFile() const {
    return state_ / "fmremote" / fmremote::StateFileName(os2::ChosenPipeDirectory());
  }
  std::filesystem::path Home() const { return home_; }

  void WriteStations(const std::string& text) const {
    std::filesystem::create_directories(StationsFile().parent_path());
    testutil::WriteFile(StationsFile(), text);
  }
  // In a state directory made as fmremote makes it: the user's own, closed to others.
  void WriteState(const std::string& text) const {
    std::filesystem::create_directories(StateFile().parent_path());
    std::filesystem::permissions(StateFile().parent_path(), std::filesystem::perms::owner_all);
    testutil::WriteFile(StateFile(), text);
  }
  std::string State() const { return testutil::ReadFile(StateFile()); }

 private:
  void Set(const std::string& name, const std::filesystem::path& value) {
    const char* old = ::getenv(name.c_str());
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::filesystem::path home_, config_, state_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace fmremote_test
