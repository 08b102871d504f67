// UTF-16 conversion and component-wise path comparison.
#include <gtest/gtest.h>

#include "desktop_clipboard/path_parts.hpp"
#include "desktop_clipboard/receive_names.hpp"
#include "desktop_clipboard/utf16_text.hpp"

namespace mv::clipboard {
namespace {

// Valid 1-, 2- and 4-byte sequences convert exactly; the 4-byte emoji becomes a surrogate pair in
// UTF-16.
TEST(Utf16Text, IllFormedInputBecomesReplacementCharacters) {
    EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00e9\U0001F600"));
    // 0xFF cannot start any sequence, so it gives one U+FFFD.
    EXPECT_EQ(utf8_to_utf16("\xFF"), u"\uFFFD");
    EXPECT_EQ(utf8_to_utf16("\xE2\x82"), u"\uFFFD");          // truncated: one maximal subpart
    // Unlike the truncated pair above, which collapses to one replacement, each byte of an encoded
    // surrogate gets its own U+FFFD.
    EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    // The length 2 is passed explicitly so the lone low surrogate is kept; it becomes EF BF BD,
    // which is U+FFFD in UTF-8, followed by "a".
    EXPECT_EQ(utf16_to_utf8(std::u16string(u"\xDC00" u"a", 2)), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(PathParts, SameKeyForThePathsTheSystemTakesAsOne) {
    // Doubled separators, "." parts and a trailing slash give the same key, but case, absoluteness
    // and an extra part each change it.
    EXPECT_EQ(path_key("/a/b"), path_key("/a//b"));
    EXPECT_EQ(path_key("/a/b"), path_key("/a/./b/"));
    EXPECT_NE(path_key("/a/b"), path_key("/a/B"));
    EXPECT_NE(path_key("/a/b"), path_key("a/b"));
    EXPECT_NE(path_key("/a/b"), path_key("/a/b/c"));
}

TEST(PathParts, NamesBelowABaseAreProperSuffixes) {
    const PathParts base = split_path("/data");
    // Only a proper suffix of whole parts counts as below: /data itself gives nullopt, and
    // /database shares text but no part boundary with /data.
    EXPECT_EQ(names_below(base, split_path("/data/x/y")), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(names_below(base, split_path("/data")), std::nullopt);
    EXPECT_EQ(names_below(base, split_path("/database")), std::nullopt);
    // An empty base has no parts, so every part of a relative path is below it.
    EXPECT_EQ(names_below(split_path(""), split_path("a.txt")), (std::vector<std::string>{"a.txt"}));
}

TEST(ReceiveNames, OnlyRelativePathsOfPlainNamesAreAccepted) {
    struct Case {
        const char* parsed;
        const char* relative;  // nullptr: refused
        std::vector<std::string> parts;
    };
    // Leading backslashes are dropped. Doubled separators and "." parts leave parts but stay in
    // relative_path. ".." anywhere, drive forms, and inputs with no plain name are refused. "1:x"
    // is accepted as a single name.
    const Case cases[] = {
        {"a.txt", "a.txt", {"a.txt"}},
        {"\\docs\\a.txt", "docs\\a.txt", {"docs", "a.txt"}},
        {"\\\\server\\share\\f", "server\\share\\f", {"server", "share", "f"}},
        {"docs\\\\a\\.\\b\\", "docs\\\\a\\.\\b\\", {"docs", "a", "b"}},
        {"..", nullptr, {}},
        {"..\\x", nullptr, {}},
        {"a\\..\\..\\x", nullptr, {}},
        {"a..b.txt", nullptr, {}},
        {"C:\\x", nullptr, {}},
        {"C:notes.txt", nullptr, {}},
        {"\\z:x", nullptr, {}},
        {"\\", nullptr, {}},
        {"\\\\", nullptr, {}},
        {".", nullptr, {}},
        {".\\.", nullptr, {}},
        {"1:x", "1:x", {"1:x"}},
    };
    for (const auto& c : cases) {
        auto name = accept_relative_path(c.parsed);
        if (c.relative == nullptr) {
            EXPECT_FALSE(name) << c.parsed;
            continue;
        }
        // ASSERT stops the case before an empty result is dereferenced below.
        ASSERT_TRUE(name) << c.parsed;
        EXPECT_EQ(name->relative_path, c.relative);
        EXPECT_EQ(name->parts, c.parts) << c.parsed;
    }
}

TEST(ReceiveNames, ShallowItemsComeFirstThenByteOrder) {
    // Fewer parts sort first; only between equal depths does byte order decide.
    EXPECT_TRUE(relative_path_before("x.txt", "dir\\y.txt"));
    EXPECT_TRUE(relative_path_before("dir\\y.txt", "dir\\sub\\z.txt"));
    EXPECT_TRUE(relative_path_before("a", "b"));
    EXPECT_TRUE(relative_path_before("a", "ab"));
    // Byte order, not case-folded: "Z" (0x5A) comes before "a" (0x61).
    EXPECT_TRUE(relative_path_before("Z", "a"));
    EXPECT_TRUE(relative_path_before("zz\\", "a\\b\\"));  // 2 parts before 3
    // The order is strict, so a path is not before itself, and a deeper path is not before a
    // shallower one.
    EXPECT_FALSE(relative_path_before("a", "a"));
    EXPECT_FALSE(relative_path_before("docs\\a.txt", "docs"));
}

}  // namespace
}  // namespace mv::clipboard
