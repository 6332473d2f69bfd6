// The handle table.
#include "dospipe_handles.h"

#include "handle_table.h"
#include "no_destructor.h"

namespace os2 {

namespace {

constexpr size_t kMaxHandles = 4096;

// A thread of the layer still running at exit (a module whose PLDONE never came) keeps calling
// the table.
base::HandleTable<HFILE, PipeEnd>& Table() {
  static base::NoDestructor<base::HandleTable<HFILE, PipeEnd>> table(kMaxHandles);
  return *table;
}

}  // namespace

HFILE AddPipeEnd(std::shared_ptr<PipeEnd> end) { return Table().Add(std::move(end)); }
std::shared_ptr<PipeEnd> FindPipeEnd(HFILE handle) { return Table().Find(handle); }
std::shared_ptr<PipeEnd> RemovePipeEnd(HFILE handle) { return Table().Remove(handle); }

}  // namespace os2
