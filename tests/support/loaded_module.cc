// loaded_module.cc - a built module, loaded afresh as a host loads it.
#include "loaded_module.h"

#include <dlfcn.h>

namespace testutil {
namespace {

bool InProcess(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace

LoadedModule::LoadedModule(std::string path) : path_(std::move(path)) {
  if (InProcess(path_)) {
    error_ = path_ + " is loaded already: its globals would not be those of a fresh load";
    return;
  }
  plugin_ = vhost::Plugin::Load(path_, error_);
}

LoadedModule::~LoadedModule() = default;

bool LoadedModule::Unload() {
  plugin_.reset();
  return !InProcess(path_);
}

}  // namespace testutil
