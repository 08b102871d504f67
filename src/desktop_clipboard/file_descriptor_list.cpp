/*
 * Converts between file descriptor records and the bytes of a file list, in both directions.
 * Writing starts from DescriptorRecord values that the three descriptor_* helpers fill in;
 * write_file_list then puts a 4-byte count before one zeroed 592-byte block per record. Parsing
 * first checks the count against the byte length, then reads each block's name, flags, size and
 * attributes, and skips names that are blank.
 */
#include "desktop_clipboard/file_descriptor_list.hpp"

#include <algorithm>

#include "desktop_clipboard/item_metadata.hpp"
#include "desktop_clipboard/little_endian.hpp"
#include "desktop_clipboard/utf16_text.hpp"
#include "support/unicode.hpp"

namespace mv::clipboard {
namespace {

// Byte offsets inside one 592-byte record.
constexpr std::size_t kFlagsAt = 0;
constexpr std::size_t kAttributesAt = 36;
constexpr std::size_t kWriteTimeAt = 56;
constexpr std::size_t kSizeHighAt = 64;
constexpr std::size_t kSizeLowAt = 68;
constexpr std::size_t kNameAt = 72;

void write_descriptor(const DescriptorRecord& record, std::span<std::uint8_t> out) {
    // Zeroing first leaves every unused field, including the creation and access times and the
    // name's tail, as zero.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    put_u32(out, kFlagsAt, kWrittenDescriptorFlags);
    put_u32(out, kAttributesAt, record.attributes);
    put_u64(out, kWriteTimeAt, record.write_time);
    // The 64-bit size is split with the high word first, since nFileSizeHigh sits at 64 and
    // nFileSizeLow at 68; 5 GiB (0x140000000) writes 1 and then 0x40000000.
    put_u32(out, kSizeHighAt, static_cast<std::uint32_t>(record.size >> 32));
    put_u32(out, kSizeLowAt, static_cast<std::uint32_t>(record.size));
    // At most 259 units, so that a NUL always ends the name inside the field.
    const std::size_t units = std::min(record.name.size(), kNameUnits - 1);
    for (std::size_t i = 0; i < units; ++i) put_u16(out, kNameAt + 2 * i, record.name[i]);
}

std::string read_name(std::span<const std::uint8_t> record) {
    std::u16string units;
    // Reads at most 260 units and stops at the first NUL, so a full field with no terminator still
    // yields 260 units.
    for (std::size_t i = 0; i < kNameUnits; ++i) {
        const char16_t unit = get_u16(record, kNameAt + 2 * i);
        if (unit == 0) break;
        units += unit;
    }
    return utf16_to_utf8(units);
}

}  // namespace

std::uint32_t descriptor_attributes(bool is_dir, bool read_only, bool hidden) {
    const std::uint32_t common = (read_only ? kAttributeReadOnly : 0) | (hidden ? kAttributeHidden : 0);
    // A folder keeps the directory bit along with any others; a file with neither flag gets 0x80
    // instead of 0. A read-only hidden file gives 0x1 | 0x2 = 0x3.
    if (is_dir) return kAttributeDirectory | common;
    return common != 0 ? common : kAttributeNormal;
}

std::uint64_t descriptor_write_time(std::uint64_t modified) { return std::max(modified, kUnixEpochFiletime); }

std::u16string descriptor_name(std::string_view relative_name) {
    std::u16string name = utf8_to_utf16(relative_name);
    std::replace(name.begin(), name.end(), u'/', u'\\');
    return name;
}

std::vector<std::uint8_t> write_file_list(std::span<const DescriptorRecord> records) {
    std::vector<std::uint8_t> bytes(4 + kDescriptorBytes * records.size());
    put_u32(bytes, 0, static_cast<std::uint32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i)
        write_descriptor(records[i], std::span(bytes).subspan(4 + kDescriptorBytes * i, kDescriptorBytes));
    return bytes;
}

Result<std::vector<ParsedDescriptor>> parse_file_list(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return fail("empty file descriptor PDU");
    const std::uint32_t count = get_u32(bytes, 0);
    // Computed in 64 bits so that a count near 2^32 cannot wrap; a count of 2 needs 4 + 1184 =
    // 1188 bytes, and any bytes beyond that are ignored.
    const std::uint64_t need = 4 + std::uint64_t{kDescriptorBytes} * count;
    if (bytes.size() < need)
        return fail("truncated file descriptor PDU: have " + std::to_string(bytes.size()) + " need " +
                    std::to_string(need));
    std::vector<ParsedDescriptor> parsed;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto record = bytes.subspan(4 + kDescriptorBytes * i, kDescriptorBytes);
        const std::string full_name = read_name(record);
        std::string name(unicode::trim(full_name));
        if (name.empty()) continue;
        std::replace(name.begin(), name.end(), '/', '\\');
        const std::uint32_t flags = get_u32(record, kFlagsAt);
        ParsedDescriptor descriptor;
        descriptor.relative_path = std::move(name);
        // Without the size flag the size stays 0, even when the size fields hold a value.
        if (flags & kFlagFileSize)
            descriptor.size = (std::uint64_t{get_u32(record, kSizeHighAt)} << 32) | get_u32(record, kSizeLowAt);
        descriptor.is_dir = (flags & kFlagAttributes) && (get_u32(record, kAttributesAt) & kAttributeDirectory);
        parsed.push_back(std::move(descriptor));
    }
    // A list whose every name was blank counts as empty, even when its count was not zero.
    if (parsed.empty()) return fail("no files in descriptor PDU");
    return parsed;
}

}  // namespace mv::clipboard
