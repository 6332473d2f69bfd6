// registry.cc - handle allocation, per-thread anchor lookup and teardown of an anchor block.
#include "registry.h"

#include "handle_table.h"

namespace pm {

// Gives out handles unique across the four tables, finds an anchor block by its thread, and tears
// one down with everything made on it. The destructor's loop ends because each Terminate removes
// the anchor it was given.
Registry::~Registry() {
  while (HAB hab = anchors.FindHandleIf([](const Anchor&) { return true; })) Terminate(hab);
}

ULONG Registry::NewHandle() {
  // GpiSetBitmap returns HBM_ERROR for failure, so no object may have that handle.
  return base::NextFreeHandle(&lastHandle_,
                             [this](ULONG handle) { return handle == HBM_ERROR || InUse(handle); });
}

bool Registry::InUse(ULONG handle) const {
  return anchors.Contains(handle) || device_contexts.Contains(handle) ||
         presentation_spaces.Contains(handle) || bitmaps.Contains(handle);
}

HAB Registry::AnchorHandleOfThisThread() const {
  const auto me = std::this_thread::get_id();
  return anchors.FindHandleIf([me](const Anchor& a) { return a.Thread() == me; });
}

bool Registry::Terminate(HAB hab) {
  if (!anchors.Contains(hab)) return false;
  auto made_here = [hab](const auto& object) { return object.hab == hab; };
  // Bitmaps own pixmaps made on the anchor's display, so they go before the anchor closes it.
  bitmaps.EraseIf(made_here);
  presentation_spaces.EraseIf(made_here);
  device_contexts.EraseIf(made_here);
  anchors.Erase(hab);
  return true;
}

base::Mutex& RegistryMutex() {
  static base::Mutex mutex;
  return mutex;
}

Registry& TheRegistry() {
  static Registry instance;
  return instance;
}

}  // namespace pm
