// loaded_module.h - a built module as a host holds it: loaded afresh for the object's life
// through the host's own loader, and driven through its three entry points.
//
// Afresh means its globals are those of a new load: a module this process still holds (a test
// before this one failed to let it go) is refused rather than shared.
#pragma once

#include <memory>
#include <string>

#include "plugin.h"
#include "tvplugin.h"

namespace testutil {

class LoadedModule {
 public:
  explicit LoadedModule(std::string path);
  ~LoadedModule();  // unloads it; PLDONE is the test's to call
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Loaded() const { return plugin_ != nullptr; }
  const std::string& Error() const { return error_; }  // why it is not loaded

  APIRET Init(PLCALLS* calls, HWND window = 0, ULONG version = 0) {
    return plugin_->Init(calls, window, version);
  }
  APIRET Press(unsigned char key, unsigned char skey = 0) { return plugin_->Press(key, skey); }
  APIRET Done() { return plugin_->Done(); }

  // Unloads it now; true when it has really left the process (nothing pins it in memory).
  bool Unload();

 private:
  std::string path_;
  std::unique_ptr<vhost::Plugin> plugin_;
  std::string error_;
};

}  // namespace testutil
