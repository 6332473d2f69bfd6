// registry.h - the layer's handle tables: a 32-bit handle for each owned object, one counter for
// all kinds, so a handle of one kind is never taken for another (given out as base's
// NextFreeHandle gives every handle). One lock guards the layer, so its tables hold their
// objects alone, unlike base's HandleTable, whose objects outlive their handle while in use.
#pragma once

#include <memory>
#include <unordered_map>

#include "mutex.h"
#include "pm_objects.h"

namespace pm {

template <class T>
class HandleTable {
 public:
  T* Find(ULONG handle) const {
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second.get();
  }
  bool Contains(ULONG handle) const { return items_.contains(handle); }
  void Insert(ULONG handle, std::unique_ptr<T> item) { items_.emplace(handle, std::move(item)); }
  bool Erase(ULONG handle) { return items_.erase(handle) != 0; }
  template <class Pred>
  void EraseIf(Pred pred) {
    std::erase_if(items_, [&](const auto& entry) { return pred(*entry.second); });
  }
  template <class Pred>
  ULONG FindHandleIf(Pred pred) const {
    for (const auto& [handle, item] : items_)
      if (pred(*item)) return handle;
    return NULLHANDLE;
  }

 private:
  std::unordered_map<ULONG, std::unique_ptr<T>> items_;
};

class Registry {
 public:
  Registry() = default;
  ~Registry();  // closes the anchor blocks a user left open
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Inserts a new object under a fresh handle and returns the handle.
  template <class T>
  ULONG Add(HandleTable<T>& table, std::unique_ptr<T> item) {
    const ULONG handle = NewHandle();
    table.Insert(handle, std::move(item));
    return handle;
  }

  // The anchor block WinInitialize made on the calling thread, if any.
  HAB AnchorHandleOfThisThread() const;
  Anchor* AnchorOfThisThread() { return anchors.Find(AnchorHandleOfThisThread()); }
  // Frees everything made on hab, then hab itself.
  bool Terminate(HAB hab);

  HandleTable<Anchor> anchors;
  HandleTable<DeviceContext> device_contexts;
  HandleTable<PresentationSpace> presentation_spaces;
  HandleTable<Bitmap> bitmaps;

 private:
  ULONG NewHandle();
  bool InUse(ULONG handle) const;

  ULONG lastHandle_ = 0;
};

// The layer's lock, and the registry it guards.
base::Mutex& RegistryMutex();
Registry& TheRegistry() REQUIRES(RegistryMutex());

// Runs body(registry) under the layer's lock; anything thrown becomes the call's failure value.
template <class Result, class Body>
Result WithRegistry(Result on_failure, Body&& body) noexcept {
  try {
    base::MutexLock lock(RegistryMutex());
    return body(TheRegistry());
  } catch (...) {
    return on_failure;
  }
}

}  // namespace pm
