// no_destructor.h - a table that outlives static destruction, once for every part that needs one.
#pragma once

#include <new>
#include <utility>

namespace base {

// Holds a T that is built in place and never destroyed. For the tables a thread may still use
// while the process (or a module whose teardown never came) runs its static destructors: they
// must not go away under that thread. In static storage, not on the heap, so an idle table
// leaves nothing behind when its module is unloaded: empty, its containers own no memory.
// Use as a function-local static, which is built on first use, once, on any thread:
//   Table& Tables() { static NoDestructor<Table> table; return *table; }
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  ~NoDestructor() = default;  // on purpose: T is never destroyed
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *Get(); }
  T* operator->() { return Get(); }
  T* Get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace base
