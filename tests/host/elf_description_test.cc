// The ELF description reader: built modules with and without the section, and synthetic
// images of both widths and byte orders, whole and damaged in every way a file can be.
#include "elf_description.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

using vhost::ElfSectionString;
using vhost::ReadModuleDescription;
using Bytes = std::vector<unsigned char>;

// Only probe A carries the section. Modules without one, the host program, a missing path, a
// directory and an empty file all give nullopt rather than an error.
TEST(HostElf, BuiltModules) {
  EXPECT_EQ(ReadModuleDescription(kProbeA), "Host test probe A");
  EXPECT_EQ(ReadModuleDescription(kProbeB), std::nullopt);
  EXPECT_EQ(ReadModuleDescription(kNoPress), std::nullopt);
  EXPECT_EQ(ReadModuleDescription(kHostBin), std::nullopt);
  TempDir dir;
  EXPECT_EQ(ReadModuleDescription((dir.Path() / "absent.so").string()), std::nullopt);
  EXPECT_EQ(ReadModuleDescription(dir.Path().string()), std::nullopt);
  EXPECT_EQ(ReadModuleDescription(dir.Write("empty.so", "").string()), std::nullopt);
}

// A minimal ELF file: header, section contents, the name table, then the section headers:
// [0] null, [1..n] the given sections, [n+1] .shstrtab.
struct Image {
  // Selects the ELF64 layout when true, ELF32 when false; every offset below depends on it.
  bool wide;
  // Most significant byte first when true; Put follows it for each field.
  bool big;
  Bytes bytes;
  // Where Build placed the section headers. Kept apart from the bytes, so tests can still find a
  // field after damaging the header that points to it.
  uint64_t shoff = 0;
  unsigned entsize = 0;
  // Includes the null entry and .shstrtab, so three given sections make 5.
  unsigned count = 0;

  // Header fields (offsets for this width) and section header fields.
  unsigned e_shoff() const { return wide ? 40 : 32; }
  unsigned e_shentsize() const { return wide ? 58 : 46; }
  unsigned e_shnum() const { return wide ? 60 : 48; }
  unsigned e_shstrndx() const { return wide ? 62 : 50; }
  unsigned Word() const { return wide ? 8 : 4; }
  // File offset of one field in one section header. In ELF64, the sh_offset field of section 2 is
  // at shoff + 2 * 64 + 24.
  uint64_t Sh(unsigned index, unsigned field) const { return shoff + index * entsize + field; }
  unsigned sh_name() const { return 0; }
  unsigned sh_type() const { return 4; }
  unsigned sh_offset() const { return wide ? 24 : 16; }
  unsigned sh_size() const { return wide ? 32 : 20; }
  unsigned sh_link() const { return wide ? 40 : 24; }

  // Stores the low bytes of value in the image's own byte order, whatever the machine running the
  // test uses: 0x1234 in two bytes becomes 12 34 when big and 34 12 when not. Writing past the end
  // grows the image with zeros.
  void Put(uint64_t offset, uint64_t value, unsigned size) {
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    for (unsigned i = 0; i < size; ++i) {
      unsigned shift = 8 * (big ? size - 1 - i : i);
      bytes[offset + i] = static_cast<unsigned char>(value >> shift);
    }
  }
  std::optional<std::string> Read() const { return ElfSectionString(bytes, ".tvplugin.desc"); }
};

// Lays the parts out one after another and records where each landed, then writes the section
// headers and finally the file header fields that point to them.
Image Build(bool wide, bool big, const std::vector<std::pair<std::string, std::string>>& sections) {
  Image img{wide, big, {}};
  unsigned header = wide ? 64 : 52;
  img.entsize = wide ? 64 : 40;
  img.bytes.assign(header, 0);
  std::copy_n(ELFMAG, SELFMAG, img.bytes.begin());
  img.bytes[EI_CLASS] = wide ? ELFCLASS64 : ELFCLASS32;
  img.bytes[EI_DATA] = big ? ELFDATA2MSB : ELFDATA2LSB;
  img.bytes[EI_VERSION] = EV_CURRENT;

  // The leading NUL makes offset 0 the empty name, which the null section uses.
  std::string names(1, '\0');
  struct Placed {
    uint64_t name, offset, size, type;
  };
  std::vector<Placed> placed{{0, 0, 0, SHT_NULL}};
  for (const auto& [name, contents] : sections) {
    // Must come before the two appends: the current sizes are the offsets at which this name and
    // these contents will start.
    placed.push_back({names.size(), img.bytes.size(), contents.size(), SHT_PROGBITS});
    names += name + '\0';
    img.bytes.insert(img.bytes.end(), contents.begin(), contents.end());
  }
  // The name table holds its own name too, so its size is only known once that has been appended,
  // two statements further on.
  placed.push_back({names.size(), img.bytes.size() + 0, 0, SHT_STRTAB});
  names += std::string(".shstrtab") + '\0';
  placed.back().size = names.size();
  img.bytes.insert(img.bytes.end(), names.begin(), names.end());

  // No padding is added, so the headers may start at an unaligned offset: 126 in the ELF64 image
  // that Typical builds.
  img.shoff = img.bytes.size();
  img.count = static_cast<unsigned>(placed.size());
  for (unsigned i = 0; i < placed.size(); ++i) {
    img.Put(img.Sh(i, img.sh_name()), placed[i].name, 4);
    img.Put(img.Sh(i, img.sh_type()), placed[i].type, 4);
    img.Put(img.Sh(i, img.sh_offset()), placed[i].offset, img.Word());
    img.Put(img.Sh(i, img.sh_size()), placed[i].size, img.Word());
    // The fields above stop short of the entry's end. Without this byte the last header would be
    // cut off, and a reader that checks the table's extent would refuse the whole image.
    img.Put(img.Sh(i, img.entsize - 1), 0, 1);  // the table's full extent
  }
  // Left until now because the table's offset and count were not known earlier. The names index is
  // count - 1, as .shstrtab is placed last.
  img.Put(img.e_shoff(), img.shoff, img.Word());
  img.Put(img.e_shentsize(), img.entsize, 2);
  img.Put(img.e_shnum(), img.count, 2);
  img.Put(img.e_shstrndx(), img.count - 1, 2);
  return img;
}

// The NUL is added by hand because a std::string made from a literal leaves it out; the reader
// needs it inside the section. The size is 19 with it.
const std::string kText = std::string("A synthetic module") + '\0';

// The description sits between two other sections, at index 2 after the null entry and .text.
// kDesc relies on that order.
Image Typical(bool wide, bool big) {
  return Build(wide, big, {{".text", "code"}, {".tvplugin.desc", kText}, {".data", "x"}});
}

struct Flavour {
  bool wide, big;
};
// Also supplies the test name suffix through FlavourName, so it must print letters and digits
// only, as gtest requires of names.
void PrintTo(const Flavour& f, std::ostream* os) {
  *os << (f.wide ? "Elf64" : "Elf32") << (f.big ? "Msb" : "Lsb");
}
std::string FlavourName(const testing::TestParamInfo<Flavour>& info) {
  return testing::PrintToString(info.param);
}

class HostElfImage : public testing::TestWithParam<Flavour> {
 protected:
  Image Fresh() const { return Typical(GetParam().wide, GetParam().big); }
  static constexpr unsigned kDesc = 2;  // the description's section index
};

TEST_P(HostElfImage, FindsTheSection) {
  EXPECT_EQ(Fresh().Read(), "A synthetic module");
  auto without = Build(GetParam().wide, GetParam().big, {{".text", "code"}});
  EXPECT_EQ(without.Read(), std::nullopt);
  // One name is longer than the wanted one and one is shorter. Both come first, so a prefix match
  // in either direction would return the wrong text instead of "B".
  auto similar = Build(GetParam().wide, GetParam().big,
                       {{".tvplugin.descX", kText}, {".tvplugin", kText}, {".tvplugin.desc", std::string("B\0", 2)}});
  EXPECT_EQ(similar.Read(), "B");
}

// The section headers end the file, so even the longest cut loses a byte of the last one. That
// must be refused although the description itself is still complete.
TEST_P(HostElfImage, EveryTruncationGivesNothing) {
  Image whole = Fresh();
  for (size_t length = 0; length < whole.bytes.size(); ++length) {
    Image cut = whole;
    cut.bytes.resize(length);
    EXPECT_EQ(cut.Read(), std::nullopt) << "length " << length;
  }
}

TEST_P(HostElfImage, DamagedFieldsGiveNothing) {
  // Eight below the top of the field's range, so adding a size wraps round: with the 19 byte
  // description the end comes out as 11, which a plain "offset + size fits" check would accept.
  const uint64_t huge = GetParam().wide ? UINT64_MAX - 7 : UINT32_MAX - 7;
  struct Damage {
    const char* what;
    std::function<void(Image&)> apply;
  };
  // Each entry breaks one field of an otherwise good image. Several sit just over a limit: entsize
  // - 1 is one byte short of a header, index count is one past the last section, and a size of 18
  // leaves out only the closing NUL.
  std::vector<Damage> damages{
      {"bad magic", [](Image& i) { i.bytes[1] = 'X'; }},
      {"bad class", [](Image& i) { i.bytes[EI_CLASS] = 3; }},
      {"bad byte order", [](Image& i) { i.bytes[EI_DATA] = 0; }},
      {"no section table", [](Image& i) { i.Put(i.e_shoff(), 0, i.Word()); }},
      {"table past the end", [](Image& i) { i.Put(i.e_shoff(), i.bytes.size(), i.Word()); }},
      {"table offset wraps", [&](Image& i) { i.Put(i.e_shoff(), huge, i.Word()); }},
      {"entries too small", [](Image& i) { i.Put(i.e_shentsize(), i.entsize - 1, 2); }},
      {"too many entries", [](Image& i) { i.Put(i.e_shnum(), 0xFFFF, 2); }},
      {"names index out of range", [](Image& i) { i.Put(i.e_shstrndx(), i.count, 2); }},
      {"names past the end",
       [](Image& i) { i.Put(i.Sh(i.count - 1, i.sh_offset()), i.bytes.size(), i.Word()); }},
      {"name offset past the names", [](Image& i) { i.Put(i.Sh(kDesc, i.sh_name()), 9999, 4); }},
      {"contents past the end",
       [](Image& i) { i.Put(i.Sh(kDesc, i.sh_offset()), i.bytes.size() - 2, i.Word()); }},
      {"contents offset wraps", [&](Image& i) { i.Put(i.Sh(kDesc, i.sh_offset()), huge, i.Word()); }},
      {"contents size wraps", [&](Image& i) { i.Put(i.Sh(kDesc, i.sh_size()), huge, i.Word()); }},
      {"contents without NUL",
       [](Image& i) { i.Put(i.Sh(kDesc, i.sh_size()), kText.size() - 1, i.Word()); }},
      {"empty contents", [](Image& i) { i.Put(i.Sh(kDesc, i.sh_size()), 0, i.Word()); }},
      {"no contents in the file", [](Image& i) { i.Put(i.Sh(kDesc, i.sh_type()), SHT_NOBITS, 4); }},
  };
  for (const auto& damage : damages) {
    // A new image each time, so no damage carries over and hides whether the next one is caught.
    Image damaged = Fresh();
    damage.apply(damaged);
    EXPECT_EQ(damaged.Read(), std::nullopt) << damage.what;
  }
}

// ELF keeps numbers too large for the 16-bit header fields in section header 0. A small image may
// use that form too, so the same 5 and 4 are moved there and the text must still be found.
TEST_P(HostElfImage, ExtendedNumberingIsFollowed) {
  Image countInFirst = Fresh();
  // Zero here, with a section table present, sends the reader to sh_size of entry 0 for the count.
  countInFirst.Put(countInFirst.e_shnum(), 0, 2);
  countInFirst.Put(countInFirst.Sh(0, countInFirst.sh_size()), countInFirst.count,
                     countInFirst.Word());
  EXPECT_EQ(countInFirst.Read(), "A synthetic module");

  Image namesInFirst = Fresh();
  // SHN_XINDEX is a marker, not an index; the real one is in sh_link of entry 0.
  namesInFirst.Put(namesInFirst.e_shstrndx(), SHN_XINDEX, 2);
  namesInFirst.Put(namesInFirst.Sh(0, namesInFirst.sh_link()), namesInFirst.count - 1, 4);
  EXPECT_EQ(namesInFirst.Read(), "A synthetic module");
}

INSTANTIATE_TEST_SUITE_P(Flavours, HostElfImage,
                         testing::Values(Flavour{false, false}, Flavour{false, true},
                                         Flavour{true, false}, Flavour{true, true}),
                         FlavourName);

TEST(HostElf, DescriptionIsMadePrintableAndBounded) {
  TempDir dir;
  auto writeImage = [&](const std::string& name, const std::string& text) {
    Image img = Build(true, false, {{".tvplugin.desc", text + '\0'}});
    return dir.Write(name, std::string(img.bytes.begin(), img.bytes.end())).string();
  };
  // The escape, tab and bell bytes each become one '?', so a module's text cannot send control
  // sequences to a terminal. The rest of the colour code is printable and stays.
  EXPECT_EQ(ReadModuleDescription(writeImage("esc.so", "red \x1b[31m\tbell\x07")),
            "red ?[31m?bell?");
  EXPECT_EQ(ReadModuleDescription(writeImage("long.so", std::string(4000, 'd'))),
            std::string(vhost::kLongestDescription, 'd'));
  // The section exists but holds only its NUL; blank text is reported the same way as no
  // description.
  EXPECT_EQ(ReadModuleDescription(writeImage("blank.so", "")), std::nullopt);
}

}  // namespace
}  // namespace hosttest
