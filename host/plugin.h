// plugin.h - one loaded module: its library handle and its three entry points.
#pragma once

#include <memory>
#include <string>

#include "tvplugin.h"

namespace vhost {

class Plugin {
 public:
  // dlopens `path` (RTLD_NOW | RTLD_LOCAL) and resolves PLINIT, PLPRESS and PLDONE. On
  // failure returns null and says why in `error`, naming the file and the missing symbol.
  static std::unique_ptr<Plugin> Load(const std::string& path, std::string& error);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();  // dlclose

  const std::string& Path() const { return path_; }

  APIRET Init(PLCALLS* calls, HWND window, ULONG version) { return init_(calls, window, version); }
  APIRET Press(unsigned char key, unsigned char skey) { return press_(key, skey); }
  APIRET Done() { return done_(); }

 private:
  Plugin(void* handle, std::string path, PFN_PLINIT init, PFN_PLPRESS press, PFN_PLDONE done)
      : handle_(handle), path_(std::move(path)), init_(init), press_(press), done_(done) {}

  void* handle_;
  std::string path_;
  PFN_PLINIT init_;
  PFN_PLPRESS press_;
  PFN_PLDONE done_;
};

}  // namespace vhost
