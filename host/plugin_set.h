// plugin_set.h - the loaded modules, driven together in the order they were given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugin.h"

namespace vhost {

class PluginSet {
 public:
  PluginSet() = default;
  PluginSet(const PluginSet&) = delete;
  PluginSet& operator=(const PluginSet&) = delete;
  ~PluginSet() { Finish(); }

  // Loads every path and says "loaded PATH: DESCRIPTION" on stderr for each. On the first
  // failure prints why and returns false; what was loaded is unloaded again.
  bool LoadAll(const std::vector<std::string>& paths);
  // PLINIT of each module, in load order.
  void InitAll(PLCALLS* calls, HWND window, ULONG version);
  // PLPRESS of each module, in load order.
  void PressAll(unsigned char key, unsigned char skey);
  // PLDONE of each initialised module, then unloads all; in reverse order. Runs once.
  void Finish();

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  bool initialised_ = false;
};

}  // namespace vhost
