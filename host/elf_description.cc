#include "elf_description.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "unique_fd.h"

namespace vhost {
namespace {

// Field reads from the image, bounded and in the file's byte order.
class ElfView {
 public:
  ElfView(std::span<const unsigned char> image, bool big_endian, bool wide)
      : image_(image), big_endian_(big_endian), wide_(wide) {}

  bool wide() const { return wide_; }
  bool fits(uint64_t offset, uint64_t size) const {
    return offset <= image_.size() && size <= image_.size() - offset;
  }
  // An unsigned field of `size` bytes at `offset`; nullopt when it lies outside the image.
  std::optional<uint64_t> field(uint64_t offset, unsigned size) const {
    if (!fits(offset, size)) return std::nullopt;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      unsigned byte = big_endian_ ? i : size - 1 - i;
      value = (value << 8) | image_[offset + byte];
    }
    return value;
  }
  // An address-sized field: 4 bytes in a 32-bit file, 8 in a 64-bit one.
  std::optional<uint64_t> word(uint64_t offset) const { return field(offset, wide_ ? 8 : 4); }
  std::span<const unsigned char> bytes(uint64_t offset, uint64_t size) const {
    return image_.subspan(offset, size);
  }

 private:
  std::span<const unsigned char> image_;
  bool big_endian_;
  bool wide_;
};

// One section header, the fields this reader needs.
struct Section {
  uint64_t name = 0, type = 0, offset = 0, size = 0, link = 0;
};

// Offsets of the section header fields and of the file header's section table fields.
struct Layout {
  unsigned sh_name, sh_type, sh_offset, sh_size, sh_link, sh_entsize_min;
  unsigned e_shoff, e_shentsize, e_shnum, e_shstrndx;
};
constexpr Layout kLayout32{0, 4, 16, 20, 24, sizeof(Elf32_Shdr), 32, 46, 48, 50};
constexpr Layout kLayout64{0, 4, 24, 32, 40, sizeof(Elf64_Shdr), 40, 58, 60, 62};

class SectionTable {
 public:
  explicit SectionTable(const ElfView& elf)
      : elf_(elf), layout_(elf.wide() ? kLayout64 : kLayout32) {}

  bool load() {
    auto shoff = elf_.word(layout_.e_shoff);
    auto entsize = elf_.field(layout_.e_shentsize, 2);
    auto count = elf_.field(layout_.e_shnum, 2);
    auto strndx = elf_.field(layout_.e_shstrndx, 2);
    if (!shoff || !entsize || !count || !strndx || *shoff == 0) return false;
    if (*entsize < layout_.sh_entsize_min) return false;
    offset_ = *shoff;
    entsize_ = *entsize;
    count_ = *count;
    if (!elf_.fits(offset_, entsize_)) return false;
    // Extended numbering: the real count and string table index live in section 0.
    auto first = section(0, /*check_count=*/false);
    if (!first) return false;
    if (count_ == 0) count_ = first->size;
    names_index_ = *strndx == SHN_XINDEX ? first->link : *strndx;
    if (count_ == 0 || count_ > (UINT64_MAX / entsize_)) return false;
    return elf_.fits(offset_, count_ * entsize_);
  }

  std::optional<Section> section(uint64_t index, bool check_count = true) const {
    if (check_count && index >= count_) return std::nullopt;
    uint64_t base = offset_ + index * entsize_;
    auto name = elf_.field(base + layout_.sh_name, 4);
    auto type = elf_.field(base + layout_.sh_type, 4);
    auto offset = elf_.word(base + layout_.sh_offset);
    auto size = elf_.word(base + layout_.sh_size);
    auto link = elf_.field(base + layout_.sh_link, 4);
    if (!name || !type || !offset || !size || !link) return std::nullopt;
    return Section{*name, *type, *offset, *size, *link};
  }

  uint64_t count() const { return count_; }
  uint64_t names_index() const { return names_index_; }

 private:
  const ElfView& elf_;
  Layout layout_;
  uint64_t offset_ = 0, entsize_ = 0, count_ = 0, names_index_ = 0;
};

// The bytes of a section that has contents in the file, or an empty span.
std::span<const unsigned char> contents(const ElfView& elf, const Section& s) {
  if (s.type == SHT_NOBITS || !elf.fits(s.offset, s.size)) return {};
  return elf.bytes(s.offset, s.size);
}

// The text from `bytes` up to the first NUL; nullopt if no NUL ends it inside the span.
std::optional<std::string_view> c_string(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return std::nullopt;
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  if (nul == nullptr) return std::nullopt;
  auto length = static_cast<const unsigned char*>(nul) - bytes.data();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), length);
}

std::optional<ElfView> open_view(std::span<const unsigned char> image) {
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  unsigned char cls = image[EI_CLASS], data = image[EI_DATA];
  if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
    return std::nullopt;
  return ElfView(image, data == ELFDATA2MSB, cls == ELFCLASS64);
}

std::string printable(std::string_view text) {
  std::string out(text.substr(0, kLongestDescription));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// A read-only mapping of a whole file.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    os2::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                        fd.get(), 0);
    if (data == MAP_FAILED) return;
    data_ = data;
    size_ = static_cast<size_t>(st.st_size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  std::span<const unsigned char> bytes() const {
    return {static_cast<const unsigned char*>(data_), size_};
  }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

std::optional<std::string> elf_section_string(std::span<const unsigned char> image,
                                              std::string_view wanted) {
  auto elf = open_view(image);
  if (!elf) return std::nullopt;
  SectionTable table(*elf);
  if (!table.load()) return std::nullopt;
  auto names = table.section(table.names_index());
  if (!names) return std::nullopt;
  auto name_bytes = contents(*elf, *names);
  for (uint64_t i = 1; i < table.count(); ++i) {
    auto s = table.section(i);
    if (!s || s->name >= name_bytes.size()) continue;
    if (c_string(name_bytes.subspan(s->name)) != wanted) continue;
    if (auto text = c_string(contents(*elf, *s))) return std::string(*text);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_module_description(const std::string& path) {
  MappedFile file(path);
  auto text = elf_section_string(file.bytes(), kDescriptionSection);
  if (!text || text->empty()) return std::nullopt;
  return printable(*text);
}

}  // namespace vhost
