// snapview as a host uses it over a long session: loaded, used and unloaded again and again.
// Each round must leave nothing on the heap behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>

#include "loaded_module.h"
#include "tvplugin.h"
#include "x_server_test.h"

namespace {

class SnapviewUnload : public xtest::XServerTest {};

// One round as a host makes it: load, PLINIT, a key, PLDONE, unload.
void Round() {
  testutil::LoadedModule module(SNAPVIEW_MODULE);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_EQ(module.Init(nullptr), 0u);
  EXPECT_EQ(module.Press('a'), 0u);
  EXPECT_EQ(module.Done(), 0u);
  ASSERT_TRUE(module.Unload()) << "something pins the module in memory";
}

size_t HeapInUse() { return mallinfo2().uordblks; }

TEST_F(SnapviewUnload, RoundsLeaveNothingOnTheHeap) {
  constexpr int kRounds = 40;
  constexpr int kBatches = 3;
  for (int i = 0; i < 10; ++i) Round();  // the loader's and Xlib's own tables settle first
  // They keep settling for a while, more so on a busy machine; what a module leaks, it leaks in
  // every batch. So the batch that grew least must not have grown.
  size_t leastGrowth = SIZE_MAX;
  for (int batch = 0; batch < kBatches; ++batch) {
    const size_t before = HeapInUse();
    for (int i = 0; i < kRounds; ++i) Round();
    const size_t after = HeapInUse();
    leastGrowth = std::min(leastGrowth, after > before ? after - before : 0);
  }
  // Under a sanitizer mallinfo2 says nothing; its leak check at exit catches the same fault.
  EXPECT_LE(leastGrowth, 1024u) << "bytes left behind by " << kRounds << " rounds";
}

}  // namespace
