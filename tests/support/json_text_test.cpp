#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/answer.hpp"
#include "support/json_text.hpp"

namespace mv {
namespace {

std::string library_text(std::string_view text) { return dump_compact(OrderedJson(std::string(text))); }

std::string written(std::string_view text) {
    std::string out = "prefix";
    append_json_string(out, text);
    return out.substr(6);
}

// The direct writer must give the library's text byte for byte: pages and
// their tests read answers that were written by the library.
TEST(JsonTextWriter, StringsAsTheLibraryWritesThem) {
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "\b\f\n\r\t",
        std::string("nul \0 inside", 12),
        "\x01\x1f\x7f",
        "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xE4\xB8\xAD",
        "\xEF\xBF\xBD",
        // Invalid UTF-8: lone bytes, a cut sequence, an overlong form, a
        // surrogate, a code point above U+10FFFF, a stray continuation.
        "a\xff" "b",
        "\xfe\xfe",
        "cut \xE2\x82",
        "\xE2\x82 cut at the start",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "too high \xF4\x90\x80\x80",
        "\x80 stray",
        "mixed \"\xC3\xA9\" \xff \n",
    };
    for (int byte = 0; byte < 0x20; ++byte) texts.push_back(std::string(1, static_cast<char>(byte)) + "x");
    for (const std::string& text : texts) EXPECT_EQ(written(text), library_text(text)) << "text: " << text;
}

TEST(JsonTextWriter, ContentJoinsIntoOneString) {
    std::string out;
    append_json_string_content(out, "/a \"b\"/");
    append_json_string_content(out, "c\td");
    EXPECT_EQ("\"" + out + "\"", library_text("/a \"b\"/c\td"));
    std::string replaced;
    append_json_string_content(replaced, "x\xffy");
    EXPECT_EQ("\"" + replaced + "\"", library_text("x\xffy"));
}

TEST(JsonTextWriter, Numbers) {
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{1600000000},
                                  std::uint64_t{18446744073709551615u}}) {
        std::string out;
        append_json_number(out, n);
        EXPECT_EQ(out, dump_compact(OrderedJson(n)));
    }
}

TEST(JsonTextValue, KeepsItsTextAsItIs) {
    const std::string text = R"([{"a":"\u0001"},true])";
    EXPECT_EQ(dump_compact(AnswerValue(JsonText{text})), text);
    EXPECT_EQ(dump_compact(AnswerValue(OrderedJson(text))), dump_compact(OrderedJson(text)));
}

}  // namespace
}  // namespace mv
