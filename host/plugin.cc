/*
 * Opens a module, resolves its three entry points and wraps them in a Plugin, which exists only
 * when all three were found.
 */
#include "plugin.h"

#include "dl_handle.h"

namespace vhost {
namespace {

// dlopen looks a bare name up on the library path; the user means the file in this folder.
std::string AsFilePath(const std::string& path) {
  // A '/' in the name turns the search off: "a.so" becomes "./a.so". Messages still show the path
  // as given.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string& error) {
  if (std::string why = NotLoadable(AsFilePath(path)); !why.empty()) {
    error = "cannot load module " + path + ": " + why;
    return nullptr;
  }
  DlHandle handle(::dlopen(AsFilePath(path).c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* why = ::dlerror();
    error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto init = Resolve<PFN_PLINIT>(handle.get(), "PLINIT");
  auto press = Resolve<PFN_PLPRESS>(handle.get(), "PLPRESS");
  auto done = Resolve<PFN_PLDONE>(handle.get(), "PLDONE");
  // Names the first one missing, in the order PLINIT, PLPRESS, PLDONE.
  const char* missing = !init ? "PLINIT" : !press ? "PLPRESS" : !done ? "PLDONE" : nullptr;
  if (missing) {
    error = "module " + path + " has no entry point " + missing;
    return nullptr;
  }
  // release() hands the library over to the Plugin, whose destructor closes it; the entry points
  // are dead after that.
  return std::unique_ptr<Plugin>(new Plugin(handle.release(), path, init, press, done));
}

Plugin::~Plugin() { ::dlclose(handle_); }

}  // namespace vhost
