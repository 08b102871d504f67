#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/json_mismatch.hpp"

namespace {

TEST(Json, CompactDumpReplacesInvalidUtf8) {
    mv::OrderedJson record = {{"b", "x\xFFy"}, {"a", 1}};
    EXPECT_EQ(mv::dump_compact(record), "{\"b\":\"x\xEF\xBF\xBDy\",\"a\":1}");
    mv::Json sorted = {{"b", 2}, {"a", nullptr}};
    EXPECT_EQ(mv::dump_compact(sorted), "{\"a\":null,\"b\":2}");
}

TEST(Json, ParseFailsWithoutThrowing) {
    EXPECT_TRUE(mv::parse_json("{\"a\":[1,2.5,\"x\"]}"));
    for (const char* text : {"", "{", "{\"a\":1,}", "[1] x", "\"\xFF\"", "{'a':1}"}) {
        const auto parsed = mv::parse_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
    }
}

struct StrictCase {
    std::string text;
    bool ok;
    std::string error_part;
};

TEST(Json, StrictParseRefusesByteOrderMarkAndRepeatedKeys) {
    EXPECT_TRUE(mv::parse_json("\xEF\xBB\xBF{}"));  // the lenient reader skips it
    const StrictCase cases[] = {
        {"{\"a\":1,\"b\":{\"a\":2}}", true, ""},  // same key in different objects
        {"[{\"a\":1},{\"a\":2}]", true, ""},
        {"\xEF\xBB\xBF{}", false, "byte-order mark"},
        {"{\"a\":1,\"a\":2}", false, "duplicate key `a`"},
        {"{\"x\":{\"k\":1,\"y\":[],\"k\":2}}", false, "duplicate key `k`"},
        {"{\"a\":1", false, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = mv::parse_json_strict(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
        }
    }
}

TEST(JsonMismatch, WordsValuesLikeTheReader) {
    namespace jm = mv::json_mismatch;
    const std::pair<double, std::string> floats[] = {
        {1.0, "1.0"}, {-0.0, "-0.0"}, {0.5, "0.5"}, {1.5e-7, "0.00000015"},
        {1e20, "100000000000000000000.0"}, {18446744073709551616.0, "18446744073709552000.0"},
        {123.456, "123.456"},
    };
    for (const auto& [value, text] : floats) EXPECT_EQ(jm::float_text(value), text);

    EXPECT_EQ(jm::quoted("a\"b\\c\n\t\x01\x7F\xC3\xA9"), "\"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\xC3\xA9\"");
    EXPECT_EQ(jm::describe(mv::Json::parse("[1]")), "sequence");
    EXPECT_EQ(jm::describe(mv::Json::parse("{}")), "map");
    EXPECT_EQ(jm::describe(mv::Json::parse("false")), "boolean `false`");
    EXPECT_EQ(jm::describe(mv::Json::parse("-3")), "integer `-3`");
}

}  // namespace
