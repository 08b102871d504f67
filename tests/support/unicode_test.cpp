#include <gtest/gtest.h>

#include "support/unicode.hpp"

namespace {

TEST(Unicode, TrimsWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\x85x\xC2\xA0", "x"},                    // U+0085, U+00A0
        {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},            // U+1680, U+200A
        {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF", "x"},  // U+2028, U+2029, U+202F
        {"\xE2\x81\x9Fx\xE3\x80\x80", "x"},            // U+205F, U+3000
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is no White_Space
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},            // nor is U+FEFF
        {"\x1Fx", "\x1Fx"},
        {" \xFF ", "\xFF"},                            // invalid bytes stay
        {"x \xA0", "x \xA0"},                          // a lone continuation byte is no U+00A0
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(mv::unicode::trim(text), trimmed) << text;
}

TEST(Unicode, KnowsTheTwentyFiveWhiteSpaceCodePoints) {
    int count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += mv::unicode::is_white_space(cp) ? 1 : 0;
    EXPECT_EQ(count, 25);
}

TEST(Unicode, ValidatesUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"", true}, {"abc", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
        {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false},  // overlong, surrogate
        {"\xF4\x90\x80\x80", false}, {"\xFF", false}, {"\x80", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(mv::unicode::is_valid_utf8(text), valid) << text;
}

TEST(Unicode, DecodesOneSequenceAndEncodesItBack) {
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t length;  // 0: no valid sequence there
        char32_t code_point;
    };
    const Case cases[] = {
        {"a", 0, 1, U'a'},
        {"x\xC3\xA9", 1, 2, 0xE9},
        {"\xE2\x82\xAC", 0, 3, 0x20AC},
        {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"\xE2\x82", 0, 0, 0},          // cut short
        {"\xE0\x80\xAF", 0, 0, 0},      // overlong
        {"\xED\xBF\xBF", 0, 0, 0},      // surrogate
        {"\xF5\x80\x80\x80", 0, 0, 0},  // above U+10FFFF
        {"\xC3\xA9", 1, 0, 0},          // a continuation byte
    };
    for (const auto& c : cases) {
        char32_t code_point = 0;
        ASSERT_EQ(mv::unicode::decode_utf8(c.text, c.at, code_point), c.length) << c.text;
        if (c.length == 0) continue;
        EXPECT_EQ(code_point, c.code_point) << c.text;
        std::string encoded;
        mv::unicode::append_utf8(encoded, code_point);
        EXPECT_EQ(encoded, c.text.substr(c.at, c.length));
    }
}

TEST(Unicode, LowerCasesInTheRootLocale) {
    const std::pair<std::string, std::string> cases[] = {
        {"ABC", "abc"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος, final sigma
        {"I", "i"},                                  // no Turkish dotless i
        {"\xC4\xB0", "i\xCC\x87"},                   // İ -> i + combining dot
        {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},          // invalid byte -> U+FFFD
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(mv::unicode::to_lower(text), lower) << text;
}

}  // namespace
