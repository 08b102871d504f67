/*
 * Checks is_language_tag against a table: strings of ASCII letters, digits and hyphens, 1 to 35
 * characters long, pass; empty, overlong, padded, punctuated, control, NUL and non-ASCII strings
 * fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/language_tag.hpp"

namespace mv {
namespace {

TEST(LanguageTag, LettersDigitsAndHyphensOneTo35Characters) {
    struct Case {
        std::string text;
        bool tag;
    };
    // The NUL case uses the length constructor, since a plain literal would stop at the NUL and
    // test only "de".
    const Case cases[] = {
        {"de", true},
        {"pt-BR", true},
        {"zh-Hant-TW", true},
        {"es-419", true},
        {"x", true},
        {"-", true},
        {std::string(35, 'a'), true},
        {std::string(36, 'a'), false},
        {std::string(200000, 'a'), false},
        {"", false},
        {" de", false},
        {"de ", false},
        {"pt_BR", false},
        {"de;path=/", false},
        {"de,en", false},
        {"de\n", false},
        {std::string("de\0", 3), false},
        {"\xc3\xa9", false},       // é
        {"\xef\xbd\x84\xef\xbd\x85", false},  // fullwidth "de"
    };
    for (const Case& c : cases) {
        // Only the first 40 characters are traced, so the 200000-character case doesn't flood the
        // failure output.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(is_language_tag(c.text), c.tag);
    }
}

}  // namespace
}  // namespace mv
