// plugin_set.h - the loaded modules, driven together in the order they were given.
#ifndef VIDORA_HOST_PLUGIN_SET_H
#define VIDORA_HOST_PLUGIN_SET_H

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
  ~PluginSet() { finish(); }

  // Loads every path and says "loaded PATH: DESCRIPTION" on stderr for each. On the first
  // failure prints why and returns false; what was loaded is unloaded again.
  bool load_all(const std::vector<std::string>& paths);
  // PLINIT of each module, in load order.
  void init_all(PLCALLS* calls, HWND window, ULONG version);
  // PLPRESS of each module, in load order.
  void press_all(unsigned char key, unsigned char skey);
  // PLDONE of each initialised module, then unloads all; in reverse order. Runs once.
  void finish();

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  bool initialised_ = false;
};

}  // namespace vhost

#endif
