// The MS-RDPECLIP file list, byte for byte: writing, attributes, names and
// the parser of received lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop_clipboard/file_descriptor_list.hpp"

namespace mv::clipboard {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian 32-bit read. The top byte is widened before the 24-bit shift, so a byte of 128
    // or more doesn't land in the sign bit of int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u32_at(b, at) | (std::uint64_t{u32_at(b, at + 4)} << 32);
}
// Returns all 260 name units, trailing NULs included, so the padding is checked too.
std::u16string name_units_at(const std::vector<std::uint8_t>& b, std::size_t record) {
    std::u16string units;
    for (std::size_t i = 0; i < 260; ++i) {
        // The layout is a 4-byte count, then 592-byte records, each with its name at offset 72,
        // two bytes per unit.
        const std::size_t at = 4 + 592 * record + 72 + 2 * i;
        units += static_cast<char16_t>(b[at] | (b[at + 1] << 8));
    }
    return units;
}

TEST(FileListWriting, OneFileIsLaidOutByteForByte) {
    const std::vector<DescriptorRecord> records = {
        {u"a.txt", 0x80, 132223104000000000ull, 5},
    };
    const auto bytes = write_file_list(records);
    // 596 bytes are the 4-byte count plus one 592-byte record.
    ASSERT_EQ(bytes.size(), 596u);
    EXPECT_EQ(u32_at(bytes, 0), 1u);                    // cItems
    // The writer leaves FD_FILESIZE clear even though it fills both size fields, so a reader
    // reports size 0, as the parse-back test shows.
    EXPECT_EQ(u32_at(bytes, 4 + 0), 0x4024u);           // dwFlags, FD_FILESIZE clear
    for (std::size_t i = 4; i < 36; ++i) EXPECT_EQ(bytes[4 + i], 0) << "reserved1 byte " << i;
    EXPECT_EQ(u32_at(bytes, 4 + 36), 0x80u);            // attributes
    for (std::size_t i = 40; i < 56; ++i) EXPECT_EQ(bytes[4 + i], 0) << "reserved2 byte " << i;
    EXPECT_EQ(u64_at(bytes, 4 + 56), 132223104000000000ull);
    EXPECT_EQ(u32_at(bytes, 4 + 64), 0u);               // size high
    EXPECT_EQ(u32_at(bytes, 4 + 68), 5u);               // size low
    std::u16string expected_name = u"a.txt";
    expected_name.resize(260, u'\0');
    EXPECT_EQ(name_units_at(bytes, 0), expected_name);
}

TEST(FileListWriting, SizesSplitIntoHighAndLowHalvesAndRecordsFollowInOrder) {
    const std::vector<DescriptorRecord> records = {
        {u"dir", 0x10, 1, 0},
        {u"dir\\big.bin", 0x80, 2, 0x1'2345'6789ull},
    };
    const auto bytes = write_file_list(records);
    ASSERT_EQ(bytes.size(), 4u + 2 * 592);
    EXPECT_EQ(u32_at(bytes, 0), 2u);
    EXPECT_EQ(u32_at(bytes, 4 + 36), 0x10u);
    EXPECT_EQ(u32_at(bytes, 596 + 0), 0x4024u);
    EXPECT_EQ(u32_at(bytes, 596 + 36), 0x80u);
    EXPECT_EQ(u64_at(bytes, 596 + 56), 2u);
    // 0x1'2345'6789 splits into high half 1 and low half 0x23456789.
    EXPECT_EQ(u32_at(bytes, 596 + 64), 1u);
    EXPECT_EQ(u32_at(bytes, 596 + 68), 0x2345'6789u);
    EXPECT_EQ(name_units_at(bytes, 1).substr(0, 12), std::u16string(u"dir\\big.bin\0", 12));
}

TEST(FileListWriting, EmptyListIsTheCountAlone) {
    EXPECT_EQ(write_file_list({}), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(FileListWriting, NamesAreCutAt259UnitsAndAlwaysEndWithNul) {
    struct Case {
        std::size_t length;
        std::size_t written;
    };
    // Names of up to 259 units are kept whole and longer ones are cut to 259, so the 260th unit is
    // always NUL.
    for (const Case c : {Case{1, 1}, Case{258, 258}, Case{259, 259}, Case{260, 259}, Case{300, 259}}) {
        std::u16string name;
        // Cycling a to z makes a shifted or cut name differ from the original.
        for (std::size_t i = 0; i < c.length; ++i) name += static_cast<char16_t>(u'a' + i % 26);
        const std::vector<DescriptorRecord> records = {{name, 0x80, 0, 0}};
        const auto units = name_units_at(write_file_list(records), 0);
        EXPECT_EQ(units.substr(0, c.written), name.substr(0, c.written)) << c.length;
        EXPECT_EQ(units.substr(c.written), std::u16string(260 - c.written, u'\0')) << c.length;
    }
}

TEST(DescriptorNames, SlashesBecomeBackslashesAndTextBecomesUtf16) {
    EXPECT_EQ(descriptor_name("photos/x/b.jpg"), u"photos\\x\\b.jpg");
    EXPECT_EQ(descriptor_name("\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80"), u"\u00e9t\u00e9\\\U0001F600");
    // An invalid UTF-8 byte becomes U+FFFD; the name is still written.
    EXPECT_EQ(descriptor_name("bad\xFFname"), u"bad\uFFFDname");
}

TEST(DescriptorAttributes, FollowTheFolderHiddenReadOnlyRules) {
    struct Case {
        bool dir, read_only, hidden;
        std::uint32_t expected;
    };
    // A directory starts at 0x10. Read-only adds 0x01 and hidden adds 0x02. A file with neither is
    // 0x80, and 0x80 is dropped once either is set.
    const Case cases[] = {
        {false, false, false, 0x80}, {false, true, false, 0x01}, {false, false, true, 0x02},
        {false, true, true, 0x03},   {true, false, false, 0x10}, {true, true, false, 0x11},
        {true, false, true, 0x12},   {true, true, true, 0x13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(descriptor_attributes(c.dir, c.read_only, c.hidden), c.expected)
            << c.dir << c.read_only << c.hidden;
}

TEST(DescriptorWriteTime, TimesBefore1970AreWrittenAs1970) {
    // Values below 116444736000000000 are raised to it; values at or above it pass through
    // unchanged.
    EXPECT_EQ(descriptor_write_time(0), 116444736000000000ull);
    EXPECT_EQ(descriptor_write_time(116444735999999999ull), 116444736000000000ull);
    EXPECT_EQ(descriptor_write_time(116444736000000000ull), 116444736000000000ull);
    EXPECT_EQ(descriptor_write_time(132223104000000000ull), 132223104000000000ull);
}

// A received record, built by hand.
struct RawRecord {
    std::uint32_t flags = 0x4064;
    std::uint32_t attributes = 0x80;
    std::uint32_t size_high = 0;
    std::uint32_t size_low = 0;
    std::u16string name;  // up to 260 units, written as given
};

std::vector<std::uint8_t> raw_list(std::uint32_t count, const std::vector<RawRecord>& records,
                                   std::size_t extra = 0) {
    // Bytes that no record covers are filled with 0xEE, so a parser that reads past what it needs
    // sees nonzero data.
    std::vector<std::uint8_t> bytes(4 + 592 * records.size() + extra, 0xEE);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, count);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t base = 4 + 592 * r;
        // Each record is zeroed first, so unset fields such as the reserved bytes and the write
        // time read as zero.
        std::fill(bytes.begin() + base, bytes.begin() + base + 592, 0);
        put32(base + 0, records[r].flags);
        put32(base + 36, records[r].attributes);
        put32(base + 64, records[r].size_high);
        put32(base + 68, records[r].size_low);
        for (std::size_t i = 0; i < records[r].name.size() && i < 260; ++i) {
            bytes[base + 72 + 2 * i] = static_cast<std::uint8_t>(records[r].name[i]);
            bytes[base + 72 + 2 * i + 1] = static_cast<std::uint8_t>(records[r].name[i] >> 8);
        }
    }
    return bytes;
}

TEST(FileListParsing, MalformedListsFailWithTheirTexts) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Fewer than 4 bytes can't hold the count. A count of 0 fails even when bytes follow. A count
    // of 0xFFFFFFFF needs 4 + 592 × 4294967295 = 2542620638644 bytes, worked out without 32-bit
    // wraparound. A list whose names are all empty or whitespace, U+3000 included, fails like an
    // empty one.
    const Case cases[] = {
        {{}, "empty file descriptor PDU"},
        {{1, 0, 0}, "empty file descriptor PDU"},
        {{0, 0, 0, 0}, "no files in descriptor PDU"},
        {std::vector<std::uint8_t>(600, 0), "no files in descriptor PDU"},  // count 0, extra ignored
        {[] {
             // The count says 2, but only one record is present, padded to 600 bytes; two records
             // need 4 + 2 × 592 = 1188.
             auto b = raw_list(2, {{.name = u"a"}});
             b.resize(600, 0);
             return b;
         }(),
         "truncated file descriptor PDU: have 600 need 1188"},
        {raw_list(0xFFFFFFFF, {}), "truncated file descriptor PDU: have 4 need 2542620638644"},
        {raw_list(2, {{.name = u""}, {.name = u" \t\u3000"}}), "no files in descriptor PDU"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_file_list(c.bytes);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(FileListParsing, ReadsSizeKindAndNameOfEachAcceptedRecord) {
    // A name that fills all 260 units with no NUL is read whole.
    std::u16string full(260, u'n');  // no NUL at all: read whole
    const auto bytes = raw_list(6,
                                {
                                    {.flags = 0x4064, .size_high = 1, .size_low = 5, .name = u"a.txt"},
                                    {.name = u"  "},  // dropped, takes no index
                                    {.flags = 0x4024, .size_low = 99, .name = u"no-size"},
                                    {.flags = 0x40, .attributes = 0x10, .name = u"no-attributes"},
                                    {.flags = 0x4, .attributes = 0x11, .name = u" /docs/sub/ "},
                                    {.name = full},
                                },
                                100);  // bytes past the need are ignored
    auto parsed = parse_file_list(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    // Flags 0x4064 give the size (1 << 32) + 5, while 0x4024 leaves it 0 despite size_low 99. With
    // flags 0x40, attribute 0x10 does not make a directory, but with flags 0x4, attribute 0x11
    // does. Names lose their surrounding spaces, and slashes become backslashes.
    const std::vector<ParsedDescriptor> expected = {
        {"a.txt", (1ull << 32) + 5, false},
        {"no-size", 0, false},
        {"no-attributes", 0, false},
        {"\\docs\\sub\\", 0, true},
        {std::string(260, 'n'), 0, false},
    };
    EXPECT_EQ(*parsed, expected);
}

TEST(FileListParsing, NamesAreDecodedWithUnpairedSurrogatesReplaced) {
    // 0xD800 stands alone, while U+1F600 is a proper surrogate pair.
    const auto bytes = raw_list(1, {{.name = std::u16string(u"x\xD800y\U0001F600", 5)}});
    auto parsed = parse_file_list(bytes);
    ASSERT_TRUE(parsed);
    // The lone surrogate becomes U+FFFD (EF BF BD), and the pair becomes one four-byte UTF-8
    // character.
    EXPECT_EQ((*parsed)[0].relative_path, "x\xEF\xBF\xBDy\xF0\x9F\x98\x80");
}

TEST(FileListParsing, WrittenListsParseBack) {
    const std::vector<DescriptorRecord> records = {{u"dir", 0x10, 0, 0}, {u"dir\\f.bin", 0x80, 0, 7}};
    auto parsed = parse_file_list(write_file_list(records));
    ASSERT_TRUE(parsed);
    // What we write carries no FD_FILESIZE, so a reader of our own lists
    // sees size 0, as the remote side's parser would.
    EXPECT_EQ(*parsed, (std::vector<ParsedDescriptor>{{"dir", 0, true}, {"dir\\f.bin", 0, false}}));
}

}  // namespace
}  // namespace mv::clipboard
