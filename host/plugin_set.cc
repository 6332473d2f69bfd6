/*
 * Loads modules in the order given, passes each call to all of them and reports any non-zero
 * result without stopping. Finish undoes it all in reverse and serves a failed load as well as the
 * destructor.
 */
#include "plugin_set.h"

#include "console.h"
#include "elf_description.h"
#include "own_place.h"

namespace vhost {
namespace {

void ReportResult(const Plugin& plugin, const char* entry, APIRET result) {
  if (result != 0) PrintError(Format("module %s: %s returned %u", plugin.Path().c_str(), entry, result));
}

}  // namespace

bool PluginSet::LoadAll(const std::vector<std::string>& paths) {
  for (const auto& given : paths) {
    std::string error;
    // Only a bare name needs the host's own folder, so a path with a '/' doesn't depend on /proc.
    std::string executable = given.find('/') == std::string::npos
                                 ? OwnExecutable("--plugin", error)
                                 : std::string();
    const std::string path = ModulePath(given, executable, error);
    auto plugin = path.empty() ? nullptr : Plugin::Load(path, error);
    if (!plugin) {
      PrintError(error);
      Finish();
      return false;
    }
    auto description = ReadModuleDescription(path);
    PrintNote(description ? "loaded " + path + ": " + *description : "loaded " + path);
    plugins_.push_back(std::move(plugin));
  }
  return true;
}

void PluginSet::InitAll(PLCALLS* calls, HWND window, ULONG version) {
  // Set before the calls, so a module whose PLINIT returned an error still gets its PLDONE.
  initialised_ = true;
  for (auto& plugin : plugins_) ReportResult(*plugin, "PLINIT", plugin->Init(calls, window, version));
}

void PluginSet::PressAll(unsigned char key, unsigned char skey) {
  for (auto& plugin : plugins_) ReportResult(*plugin, "PLPRESS", plugin->Press(key, skey));
}

void PluginSet::Finish() {
  if (initialised_)
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it)
      ReportResult(**it, "PLDONE", (*it)->Done());
  // Every PLDONE has run before the first unload. Popping from the back fixes the reverse order,
  // and a second Finish finds nothing to do.
  initialised_ = false;
  while (!plugins_.empty()) plugins_.pop_back();
}

}  // namespace vhost
