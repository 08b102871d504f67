// The CF_HDROP block (DROPFILES header and name list), byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_clipboard/drop_files.hpp"

namespace mv::clipboard {
namespace {

// Decoder for the tests whose blocks are wide. It returns a marker text, so a narrow decode taken
// by mistake shows up as wrong paths.
std::string no_narrow(std::string_view) { return "<narrow>"; }

TEST(DropFiles, HeaderAndWideListAreLaidOutByteForByte) {
    // The second path ends in the two-byte UTF-8 form of é, which must become the single UTF-16
    // unit 0xE9. Copying each byte into a unit would give two units instead.
    const std::vector<std::string> paths = {"/t/a", "/t/\xC3\xA9"};
    // pFiles is 20, so the names start right after the header. pt and fNC stay zero and fWide is
    // 1. Each name ends with a NUL unit, and one more NUL unit ends the list.
    const std::vector<std::uint8_t> expected = {
        20, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  // pFiles, pt, fNC, fWide
        '/', 0, 't', 0, '/', 0, 'a', 0, 0, 0,                              // "/t/a" NUL
        '/', 0, 't', 0, '/', 0, 0xE9, 0, 0, 0,                             // "/t/é" NUL
        0, 0,                                                              // end of list
    };
    EXPECT_EQ(write_drop_files(paths), expected);
    // The name list alone is 11 UTF-16 units: 5 for "/t/a" and its NUL, 5 for "/t/é" and its NUL,
    // and 1 closing NUL. The explicit length keeps the embedded NULs.
    EXPECT_EQ(drop_files_name_list(paths), std::u16string(u"/t/a\0/t/\u00e9\0\0", 11));
}

TEST(DropFiles, AnEmptyListIsTheHeaderAndOneNul) {
    // 22 bytes are the 20-byte header plus the single 2-byte wide NUL that ends an empty list.
    EXPECT_EQ(write_drop_files({}).size(), 22u);
}

TEST(DropFiles, WideBlocksReadBack) {
    // The four-byte UTF-8 character becomes a surrogate pair in the wide list and must come back
    // as the same UTF-8.
    const std::vector<std::string> paths = {"C:\\a.txt", "D:\\docs", "\xF0\x9F\x98\x80"};
    EXPECT_EQ(read_drop_files(write_drop_files(paths), no_narrow), paths);
}

TEST(DropFiles, NarrowNamesGoThroughTheDecoder) {
    // fWide stays 0, so the names are single bytes and are handed to the decoder.
    std::vector<std::uint8_t> block(20, 0);
    block[0] = 20;
    for (char c : std::string("ab\0c\0\0", 6)) block.push_back(static_cast<std::uint8_t>(c));
    auto upper = [](std::string_view s) {
        std::string out(s);
        // Subtracting 32 turns these lowercase ASCII letters into capitals, which shows that each
        // name went through the decoder.
        for (auto& c : out) c = static_cast<char>(c - 32);
        return out;
    };
    EXPECT_EQ(read_drop_files(block, upper), (std::vector<std::string>{"AB", "C"}));
}

TEST(DropFiles, ReadingStaysInsideTheBlock) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        std::vector<std::string> names;
    };
    // A wide block whose last name "xy" runs to the end of the block, with no NUL unit and no list
    // terminator.
    std::vector<std::uint8_t> unterminated(20, 0);
    unterminated[0] = 20;
    unterminated[16] = 1;
    for (char c : std::string("xy")) unterminated.insert(unterminated.end(), {static_cast<std::uint8_t>(c), 0});
    // pFiles 200 points far past this 24-byte block, so no name may be read.
    std::vector<std::uint8_t> far_offset(24, 0);
    far_offset[0] = 200;
    far_offset[16] = 1;
    const Case cases[] = {
        {"shorter than the header", std::vector<std::uint8_t>(10, 0), {}},
        {"pFiles past the end", far_offset, {}},
        {"last name without NUL", unterminated, {"xy"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_drop_files(c.block, no_narrow), c.names) << c.what;
}

}  // namespace
}  // namespace mv::clipboard
