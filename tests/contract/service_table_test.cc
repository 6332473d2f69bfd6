// The service table as a host lays it out byte by byte, with the contract's fixed-width types
// rather than the header's: the built FM module finds each service at the contract's offset,
// calls it with 32-bit arguments and reads no byte past the table's end. In the 32-bit build
// (make test-m32) that is the contract's own table, 28 bytes with a service every 4 bytes, and
// every argument passes on the stack: a type of the wrong width there moves the others.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "fakebus.h"
#include "loaded_module.h"
#include "testutil.h"

namespace {

// Where a host of this build puts each member: the contract's offsets on a 32-bit target; on a
// 64-bit one each pointer takes 8 bytes and Total is padded to one.
struct Layout {
  size_t size, i2cr, i2cw, i2ct, switchMute, setRegister, getRegister;
};
constexpr Layout kLayout = sizeof(void*) == 4 ? Layout{28, 4, 8, 12, 16, 20, 24}
                                              : Layout{56, 8, 16, 24, 32, 40, 48};

// The table in the last bytes of a page whose next page is inaccessible, so that a module reading
// past its end faults; after PLINIT the host may fill it with junk and take it away.
class GuardedTable {
 public:
  GuardedTable() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(map);
    if (mprotect(base_, page_, PROT_READ | PROT_WRITE) != 0) Release();
  }
  ~GuardedTable() { Release(); }
  GuardedTable(const GuardedTable&) = delete;
  GuardedTable& operator=(const GuardedTable&) = delete;

  bool Mapped() const { return base_ != nullptr; }
  PLCALLS* Table() const { return reinterpret_cast<PLCALLS*>(Bytes()); }
  template <typename T>
  void Put(size_t offset, T value) const {
    std::memcpy(Bytes() + offset, &value, sizeof value);
  }
  // What a host may do once PLINIT has returned: overwrite the table, then unmap it.
  bool Spoil() const {
    std::memset(Bytes(), 0xA5, kLayout.size);
    return mprotect(base_, page_, PROT_NONE) == 0;
  }

 private:
  unsigned char* Bytes() const { return base_ + page_ - kLayout.size; }
  void Release() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
    base_ = nullptr;
  }
  size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

// The services' types as the contract states them: 32-bit addresses, bytes and answers.
using ReadFn = int32_t (*)(uint32_t addr);
using WriteFn = void (*)(uint32_t addr, uint32_t first, uint32_t second, uint32_t fourth);
using TestFn = uint32_t (*)(uint32_t addr);
using MuteFn = void (*)(uint32_t on);
using SetRegisterFn = void (*)(uint32_t reg, uint32_t value);

// The bus the module tunes through; the write goes through the recording bus's own, whose deep
// frame also proves the caller's stack.
void WriteService(uint32_t addr, uint32_t first, uint32_t second, uint32_t fourth) {
  fakebus::WriteBytes(addr, first, second, fourth);
}
uint32_t TestService(uint32_t addr) { return fakebus::Test(addr); }

// The services the module must leave alone; each counts its own calls.
std::array<std::atomic<int>, 4> unused{};
int32_t ReadService(uint32_t) { return ++unused[0], 0; }
void MuteService(uint32_t) { ++unused[1]; }
void SetRegisterService(uint32_t, uint32_t) { ++unused[2]; }
uint32_t GetRegisterService(uint32_t) { return ++unused[3], 0; }

TEST(ServiceTable, TheModuleCallsEachServiceAtItsOffsetAndReadsNoFurther) {
  testutil::TempPipeCwd cwd;
  testutil::WriteFile("freq", "101.7\n");
  fakebus::Reset();
  fakebus::TheBus().Answer({0xC2});
  for (auto& count : unused) count = 0;

  GuardedTable table;
  ASSERT_TRUE(table.Mapped());
  table.Put<uint32_t>(0, static_cast<uint32_t>(kLayout.size));
  table.Put<ReadFn>(kLayout.i2cr, ReadService);
  table.Put<WriteFn>(kLayout.i2cw, WriteService);
  table.Put<TestFn>(kLayout.i2ct, TestService);
  table.Put<MuteFn>(kLayout.switchMute, MuteService);
  table.Put<SetRegisterFn>(kLayout.setRegister, SetRegisterService);
  table.Put<TestFn>(kLayout.getRegister, GetRegisterService);

  testutil::LoadedModule module(FMBRIDGE_SO);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  ASSERT_EQ(module.Init(table.Table()), 0u);
  ASSERT_TRUE(table.Spoil());
  EXPECT_EQ(module.Press('F'), 0u);  // tunes through the module's own copy
  EXPECT_EQ(module.Done(), 0u);
  EXPECT_TRUE(module.Unload());

  EXPECT_EQ(fakebus::TheBus().Probes(),
            (std::vector<ULONG>{0xCE, 0xCC, 0xCA, 0xC8, 0xC6, 0xC4, 0xC2, 0xC0}));
  EXPECT_EQ(fakebus::Writes(),
            (std::vector<fakebus::Write>{{0xC2, 0x88, 0xA6, 1}, {0xC2, 0x08, 0xC8, 1}}));
  for (size_t i = 0; i < unused.size(); ++i) EXPECT_EQ(unused[i], 0) << "unused service " << i;
  const std::string tail = "\r\nAddress: 0xc2\r\nunmute\r\nNew frequency: 101.70\r\n";
  std::string log = testutil::ReadFile("kavtun.log");
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail);
}

}  // namespace
