// elf_description.h - reads a module's description string from its file, without loading it.
//
// A module states what it is in the ELF section ".tvplugin.desc" (TVPLUGIN_DESCRIPTION in
// tvplugin.h). libelf reads the file, of either width and byte order, and refuses one that is
// truncated or malformed: such a file gives no description, never a read outside the file.
#pragma once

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
std::optional<std::string> ElfSectionString(std::span<const unsigned char> image,
                                            std::string_view section);

// The description of the module file at `path`, made printable (control characters become
// '?', at most kLongestDescription bytes); nullopt if it has none or cannot be read.
std::optional<std::string> ReadModuleDescription(const std::string& path);

}  // namespace vhost
