/*
 * Opens a shared object and finds its entry function, turning a failure at any step into one line
 * that begins with the option's name.
 */
#include "own_object.h"

namespace vhost {

std::string NotThisHosts(const std::string& path, const char* entry, const OwnObjectNames& names) {
  return std::string(names.option) + ": " + path + " is not this host's " + names.noun + " (no " +
         entry + " of its version)";
}

void* OpenOwnObject(const std::string& path, const char* entry, const OwnObjectNames& names,
                    DlHandle& object, std::string& error) {
  const std::string cannot = std::string(names.option) + ": cannot load the " + names.noun + ": ";
  if (std::string why = NotLoadable(path); !why.empty()) {
    error = cannot + path + ": " + why;
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here, with a message, and not later at its first
  // call.
  object.reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!object) {
    const char* why = ::dlerror();
    error = cannot + (why ? why : path.c_str());
    return nullptr;
  }
  void* function = ::dlsym(object.get(), entry);
  // `object` keeps the library open even when the entry is missing.
  if (function == nullptr) error = NotThisHosts(path, entry, names);
  return function;
}

}  // namespace vhost
