// handle_table.h - handles for shared objects: the one way a handle is given out, and the table
// of objects by handle that the kernel layer's pipes, semaphores and threads use, safe from any
// thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "mutex.h"

namespace base {

// The handle after `*last` that is neither 0 (no handle) nor `taken`, which becomes `*last`.
// Handles are not reused soon: a stale handle must not reach someone else's object.
template <typename Handle, typename Taken>
Handle NextFreeHandle(Handle* last, Taken taken) {
  do ++*last;
  while (*last == 0 || taken(*last));
  return *last;
}

template <typename Handle, typename T>
class HandleTable {
 public:
  // At most `most` objects at a time; the first handle given is the one after `last`.
  explicit HandleTable(size_t most, Handle last = 0) : most_(most), last_(last) {}

  // Owns `item` under a new handle (NextFreeHandle). 0 when the table is full.
  Handle Add(std::shared_ptr<T> item) {
    MutexLock hold(lock_);
    if (items_.size() >= most_) return 0;
    // The analysis does not follow the lock into a lambda; this one runs only here, under it.
    Handle handle = NextFreeHandle(&last_, [this](Handle h) NO_THREAD_SAFETY_ANALYSIS {
      return items_.count(h) != 0;
    });
    items_.emplace(handle, std::move(item));
    return handle;
  }

  // The object lives while the caller holds it, even if another thread removes its handle.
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

 private:
  const size_t most_;
  Handle last_ GUARDED_BY(lock_);
};

}  // namespace base
