// locked_map.h - the layer's tables of shared objects by handle, safe to use from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace os2 {

template <typename Handle, typename T>
class LockedMap {
 public:
  std::shared_ptr<T> Find(Handle handle) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second;
  }

  // Takes the object out, so that exactly one caller ends up with it.
  std::shared_ptr<T> Remove(Handle handle) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = items_.find(handle);
    if (it == items_.end()) return nullptr;
    std::shared_ptr<T> item = std::move(it->second);
    items_.erase(it);
    return item;
  }

  bool Empty() {
    std::lock_guard<std::mutex> hold(lock_);
    return items_.empty();
  }

 protected:
  std::mutex lock_;
  std::map<Handle, std::shared_ptr<T>> items_;
};

}  // namespace os2
