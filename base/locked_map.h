// locked_map.h - the layer's tables of shared objects by handle, safe to use from any thread.
#pragma once

#include <map>
#include <memory>

#include "mutex.h"

namespace os2 {

template <typename Handle, typename T>
class LockedMap {
 public:
  std::shared_ptr<T> Find(Handle handle) {
    MutexLock hold(lock_);
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second;
  }

  // Takes the object out, so that exactly one caller ends up with it.
  std::shared_ptr<T> Remove(Handle handle) {
    MutexLock hold(lock_);
    auto it = items_.find(handle);
    if (it == items_.end()) return nullptr;
    std::shared_ptr<T> item = std::move(it->second);
    items_.erase(it);
    return item;
  }

 protected:
  Mutex lock_;
  std::map<Handle, std::shared_ptr<T>> items_ GUARDED_BY(lock_);
};

}  // namespace os2
