#include "plugin_set.h"

#include "console.h"
#include "elf_description.h"

namespace vhost {
namespace {

void report_result(const Plugin& plugin, const char* entry, APIRET result) {
  if (result != 0) print_error(format("module %s: %s returned %u", plugin.Path().c_str(), entry, result));
}

}  // namespace

bool PluginSet::load_all(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::string error;
    auto plugin = Plugin::Load(path, error);
    if (!plugin) {
      print_error(error);
      finish();
      return false;
    }
    auto description = ReadModuleDescription(path);
    print_note(description ? "loaded " + path + ": " + *description : "loaded " + path);
    plugins_.push_back(std::move(plugin));
  }
  return true;
}

void PluginSet::init_all(PLCALLS* calls, HWND window, ULONG version) {
  initialised_ = true;
  for (auto& plugin : plugins_) report_result(*plugin, "PLINIT", plugin->Init(calls, window, version));
}

void PluginSet::press_all(unsigned char key, unsigned char skey) {
  for (auto& plugin : plugins_) report_result(*plugin, "PLPRESS", plugin->Press(key, skey));
}

void PluginSet::finish() {
  if (initialised_)
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it)
      report_result(**it, "PLDONE", (*it)->Done());
  initialised_ = false;
  while (!plugins_.empty()) plugins_.pop_back();
}

}  // namespace vhost
