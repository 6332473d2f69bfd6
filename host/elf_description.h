// elf_description.h - reads a module's description string from its file, without loading it.
//
// A module states what it is in the ELF section ".tvplugin.desc" (TVPLUGIN_DESCRIPTION in
// tvplugin.h). The reader parses the section headers itself, for 32- and 64-bit files of
// either byte order, and checks every offset against the file's size: a truncated or hostile
// file gives no description, never a read outside the file.
#ifndef VIDORA_HOST_ELF_DESCRIPTION_H
#define VIDORA_HOST_ELF_DESCRIPTION_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vhost {

inline constexpr std::string_view kDescriptionSection = ".tvplugin.desc";
inline constexpr size_t kLongestDescription = 512;

// The bytes of the named section of an ELF image, up to its first NUL; nullopt if the image
// is not a well-formed ELF file or has no such section with contents.
std::optional<std::string> elf_section_string(std::span<const unsigned char> image,
                                              std::string_view section);

// The description of the module file at `path`, made printable (control characters become
// '?', at most kLongestDescription bytes); nullopt if it has none or cannot be read.
std::optional<std::string> read_module_description(const std::string& path);

}  // namespace vhost

#endif
