// The handle table.
#include "dospipe_handles.h"

#include "locked_map.h"
#include "no_destructor.h"

namespace os2 {

namespace {

class HandleTable : public LockedMap<HFILE, PipeEnd> {
 public:
  HFILE Add(std::shared_ptr<PipeEnd> end) {
    MutexLock hold(lock_);
    if (items_.size() >= kMaxHandles) return NULLHANDLE;
    // Handles are not reused soon: a stale handle must not reach someone else's pipe.
    do ++next_;
    while (next_ == NULLHANDLE || items_.count(next_) != 0);
    items_.emplace(next_, std::move(end));
    return next_;
  }

 private:
  static constexpr size_t kMaxHandles = 4096;
  HFILE next_ GUARDED_BY(lock_) = NULLHANDLE;
};

// A thread of the layer still running at exit (a module whose PLDONE never came) keeps calling
// the table.
HandleTable& Table() {
  static NoDestructor<HandleTable> table;
  return *table;
}

}  // namespace

HFILE AddPipeEnd(std::shared_ptr<PipeEnd> end) { return Table().Add(std::move(end)); }
std::shared_ptr<PipeEnd> FindPipeEnd(HFILE handle) { return Table().Find(handle); }
std::shared_ptr<PipeEnd> RemovePipeEnd(HFILE handle) { return Table().Remove(handle); }

}  // namespace os2
