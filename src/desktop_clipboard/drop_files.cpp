/*
 * Writes CF_HDROP blocks with UTF-16 names only, and reads names of either width, following the
 * header's pFiles offset and fWide flag within the block's bounds.
 */
#include "desktop_clipboard/drop_files.hpp"

#include "desktop_clipboard/little_endian.hpp"
#include "desktop_clipboard/utf16_text.hpp"

namespace mv::clipboard {

std::u16string drop_files_name_list(std::span<const std::string> paths) {
    std::u16string list;
    for (const auto& path : paths) {
        list += utf8_to_utf16(path);
        list += u'\0';
    }
    list += u'\0';
    return list;
}

std::vector<std::uint8_t> write_drop_files(std::span<const std::string> paths) {
    const std::u16string list = drop_files_name_list(paths);
    // The block is zero-filled, so pt and fNC stay 0; one path "a" gives the units a, NUL, NUL, so
    // 20 + 2 × 3 = 26 bytes.
    std::vector<std::uint8_t> block(kDropFilesHeaderBytes + 2 * list.size(), 0);
    put_u32(block, 0, kDropFilesHeaderBytes);  // pFiles
    put_u32(block, 16, 1);                     // fWide
    for (std::size_t i = 0; i < list.size(); ++i) put_u16(block, kDropFilesHeaderBytes + 2 * i, list[i]);
    return block;
}

std::vector<std::string> read_drop_files(std::span<const std::uint8_t> block, const NarrowDecoder& decode_narrow) {
    std::vector<std::string> names;
    if (block.size() < kDropFilesHeaderBytes) return names;
    std::size_t at = get_u32(block, 0);
    const bool wide = get_u32(block, 16) != 0;
    const std::size_t unit = wide ? 2 : 1;
    // The first test stops a pFiles offset past the end before the subtraction could wrap.
    while (at <= block.size() && block.size() - at >= unit) {
        std::size_t units = 0;
        // Stops at the NUL, the block's end or the cap; a name cut off by the end is still taken,
        // and the step past it ends the loop.
        while (units < kMaxDropNameUnits && block.size() - at >= unit * (units + 1)) {
            const std::size_t p = at + unit * units;
            if ((wide ? get_u16(block, p) : block[p]) == 0) break;
            ++units;
        }
        if (units == 0) break;
        if (wide) {
            std::u16string name;
            for (std::size_t i = 0; i < units; ++i) name += static_cast<char16_t>(get_u16(block, at + 2 * i));
            names.push_back(utf16_to_utf8(name));
        } else {
            names.push_back(decode_narrow(std::string_view(reinterpret_cast<const char*>(&block[at]), units)));
        }
        at += unit * (units + 1);
    }
    return names;
}

}  // namespace mv::clipboard
