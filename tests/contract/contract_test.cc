// What a host sees of a module: the three entry points and nothing else, and a clean unload.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "loaded_module.h"
#include "process.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  const testutil::Finished nm = testutil::Run({"nm", {"-D", "--defined-only", path}});
  EXPECT_EQ(nm.ExitStatus(), 0) << "nm -D --defined-only " << path << ": " << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    char type = 0;
    char name[400];
    if (std::sscanf(line.c_str(), "%*s %c %399s", &type, name) == 2) names.insert(name);
  }
  return names;
}

class Module : public ::testing::TestWithParam<const char*> {};

TEST_P(Module, ExportsOnlyItsThreeEntryPoints) {
  std::set<std::string> names = DefinedDynamicSymbols(GetParam());
  // The linker's own markers may appear; nothing of ours beyond the entry points may.
  for (const char* marker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) names.erase(marker);
  EXPECT_EQ(names, (std::set<std::string>{"PLDONE", "PLINIT", "PLPRESS"}));
}

TEST_P(Module, UnloadsCompletelyOnDlclose) {
  // Loading resolves all three entry points, or says which one is missing.
  testutil::LoadedModule module(GetParam());
  ASSERT_TRUE(module.Loaded()) << module.Error();
  EXPECT_TRUE(module.Unload()) << "something pins the module in memory";
}

// A module may carry its own copy of the C++ runtime, whose start sets memory aside (its
// exceptions' emergency pool, some 70 KB): an unload gives it all back, or a host that loads a
// module again and again grows at every load.
TEST_P(Module, EachLoadGivesBackWhatItTook) {
  auto loadAndUnload = [&] {
    testutil::LoadedModule module(GetParam());
    ASSERT_TRUE(module.Loaded()) << module.Error();
    ASSERT_TRUE(module.Unload());
  };
  loadAndUnload();  // the loader's own first-time allocations
  const size_t before = mallinfo2().uordblks;
  constexpr int kLoads = 20;
  for (int i = 0; i < kLoads; ++i) loadAndUnload();
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 64 * 1024) << (after - before) / kLoads << " bytes kept a load";
}

INSTANTIATE_TEST_SUITE_P(Plugins, Module, ::testing::Values(PLUGIN_PATHS));

}  // namespace
