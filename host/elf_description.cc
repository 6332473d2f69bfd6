#include "elf_description.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "unique_fd.h"

namespace vhost {
namespace {

struct ElfCloser {
  void operator()(Elf* elf) const { ::elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

bool LibelfReady() {
  static const bool ready = ::elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

// The text of the named section up to its first NUL; nullopt when `elf` is no well-formed ELF
// file, has no such section, or the section's contents hold no NUL.
std::optional<std::string> SectionString(Elf* elf, std::string_view wanted) {
  // The section headers are loaded (converted to this machine's byte order) before the names'
  // index is asked for: with extended numbering it lives in the first header. libelf takes the
  // headers' size from the file class alone; a file that says otherwise is malformed.
  GElf_Ehdr file;
  GElf_Shdr first;
  size_t names = 0;
  if (elf == nullptr || ::elf_kind(elf) != ELF_K_ELF || ::gelf_getehdr(elf, &file) == nullptr ||
      file.e_shentsize != ::gelf_fsize(elf, ELF_T_SHDR, 1, EV_CURRENT) ||
      ::gelf_getshdr(::elf_getscn(elf, 0), &first) == nullptr ||
      ::elf_getshdrstrndx(elf, &names) != 0)
    return std::nullopt;
  for (Elf_Scn* scn = ::elf_nextscn(elf, nullptr); scn != nullptr; scn = ::elf_nextscn(elf, scn)) {
    GElf_Shdr header;
    if (::gelf_getshdr(scn, &header) == nullptr) return std::nullopt;
    const char* name = ::elf_strptr(elf, names, header.sh_name);
    if (name == nullptr || wanted != name) continue;
    Elf_Data* data = header.sh_type == SHT_NOBITS ? nullptr : ::elf_getdata(scn, nullptr);
    if (data == nullptr || data->d_buf == nullptr || data->d_size == 0) return std::nullopt;
    const char* text = static_cast<const char*>(data->d_buf);
    const void* nul = std::memchr(text, 0, data->d_size);
    if (nul == nullptr) return std::nullopt;
    return std::string(text, static_cast<const char*>(nul));
  }
  return std::nullopt;
}

std::string Printable(std::string_view text) {
  std::string out(text.substr(0, kLongestDescription));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::optional<std::string> ElfSectionString(std::span<const unsigned char> image,
                                            std::string_view section) {
  if (!LibelfReady() || image.empty()) return std::nullopt;
  std::vector<char> copy(image.begin(), image.end());  // libelf may convert it in place
  ElfHandle elf(::elf_memory(copy.data(), copy.size()));
  return SectionString(elf.get(), section);
}

std::optional<std::string> ReadModuleDescription(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!LibelfReady() || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  // Read, not mapped: libelf then reads only the headers and the sections asked for, a few
  // preads, where mapping the whole file (debug information and all) and unmapping it again
  // costs about four times as much on every load.
  ElfHandle elf(::elf_begin(fd.get(), ELF_C_READ, nullptr));
  auto text = SectionString(elf.get(), kDescriptionSection);
  if (!text || text->empty()) return std::nullopt;
  return Printable(*text);
}

}  // namespace vhost
