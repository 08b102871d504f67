#pragma once
// The MS-RDPECLIP file list (CLIPRDR_FILELIST): a 32-bit item count, then one
// 592-byte file descriptor laid out as the Windows FILEDESCRIPTORW, every
// integer little-endian. Pure byte functions, identical on every platform.
//
// Descriptor layout (offsets within the record):
//   0  dwFlags            4     36 dwFileAttributes  4
//   4  clsid/sizel/pointl 32    40 creation/access   16
//   56 ftLastWriteTime    8     64 nFileSizeHigh     4
//   68 nFileSizeLow       4     72 cFileName         520 (260 UTF-16 units)
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace mv::clipboard {

inline constexpr std::size_t kDescriptorBytes = 592;
inline constexpr std::size_t kNameUnits = 260;

// FD_ATTRIBUTES | FD_WRITESTIME | FD_SHOWPROGRESSUI. FD_FILESIZE stays clear
// although the size fields are filled.
inline constexpr std::uint32_t kWrittenDescriptorFlags = 0x4024;
inline constexpr std::uint32_t kFlagAttributes = 0x4;
inline constexpr std::uint32_t kFlagFileSize = 0x40;
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// One descriptor to write.
struct DescriptorRecord {
    std::u16string name;  // relative name with "\" separators; cut to 259 units
    std::uint32_t attributes = kAttributeNormal;
    std::uint64_t write_time = 0;  // FILETIME, as written
    std::uint64_t size = 0;
};

// Folders: 0x10 (+0x1 read-only, +0x2 hidden). Files: 0x2 (+0x1) when hidden,
// else 0x1 when read-only, else 0x80 alone.
std::uint32_t descriptor_attributes(bool is_dir, bool read_only, bool hidden);

// The FILETIME written for a last-write time: times before 1970 become 1970.
std::uint64_t descriptor_write_time(std::uint64_t modified);

// The name as written: UTF-16 with every "/" turned into "\".
std::u16string descriptor_name(std::string_view relative_name);

std::vector<std::uint8_t> write_file_list(std::span<const DescriptorRecord> records);

// One descriptor of a received list, as the parser accepts it.
struct ParsedDescriptor {
    std::string relative_path;  // trimmed name, "/" turned into "\", leading separators kept
    std::uint64_t size = 0;     // 0 unless FD_FILESIZE is set
    bool is_dir = false;        // only with FD_ATTRIBUTES and the directory attribute

    bool operator==(const ParsedDescriptor&) const = default;
};

// Parses a received list. Records whose name is empty after trimming are
// dropped. Fails with "empty file descriptor PDU", "truncated file descriptor
// PDU: have {} need {}" or "no files in descriptor PDU".
Result<std::vector<ParsedDescriptor>> parse_file_list(std::span<const std::uint8_t> bytes);

}  // namespace mv::clipboard
