// registry.cc - handle allocation, per-thread anchor lookup and teardown of an anchor block.
#include "registry.h"

namespace pm {

Registry::~Registry() {
  while (HAB hab = anchors.find_handle_if([](const Anchor&) { return true; })) terminate(hab);
}

ULONG Registry::new_handle() {
  do {
    ++last_handle_;
  } while (last_handle_ == NULLHANDLE || last_handle_ == HBM_ERROR || in_use(last_handle_));
  return last_handle_;
}

bool Registry::in_use(ULONG handle) const {
  return anchors.contains(handle) || device_contexts.contains(handle) ||
         presentation_spaces.contains(handle) || bitmaps.contains(handle);
}

HAB Registry::anchor_handle_of_this_thread() const {
  const auto me = std::this_thread::get_id();
  return anchors.find_handle_if([me](const Anchor& a) { return a.thread() == me; });
}

bool Registry::terminate(HAB hab) {
  if (!anchors.contains(hab)) return false;
  auto made_here = [hab](const auto& object) { return object.hab == hab; };
  bitmaps.erase_if(made_here);
  presentation_spaces.erase_if(made_here);
  device_contexts.erase_if(made_here);
  anchors.erase(hab);
  return true;
}

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace pm
