// plugin_runtime.cc - a plug-in that carries its own copy of the C++ runtime gives back what
// that copy took when it is unloaded.
//
// The runtime's start-up sets aside an emergency pool for exceptions (about 70 KB) and frees it
// only when asked to: in a plug-in that is unloaded, that is a leak at every load. Built only
// into objects that are loaded and link the runtime statically (add_loadable_object: the
// plug-ins, the host's TV window), where this call reaches the object's own copy, never the
// host's. By the time the plug-in goes, none of its code runs and
// no exception of its own is alive.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

[[gnu::destructor]] void ReleaseRuntime() { __gnu_cxx::__freeres(); }

}  // namespace
