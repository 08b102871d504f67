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

TEST(Json, OptionalTextIsTheTextOrNull) {
    EXPECT_EQ(mv::dump_compact(mv::text_or_null(std::string("a\"b"))), R"("a\"b")");
    EXPECT_EQ(mv::dump_compact(mv::text_or_null(std::string())), R"("")");
    EXPECT_EQ(mv::dump_compact(mv::text_or_null(std::nullopt)), "null");
}

TEST(Json, ParseFailsWithoutThrowing) {
    EXPECT_TRUE(mv::parse_json("{\"a\":[1,2.5,\"x\"]}"));
    for (const char* text : {"", "{", "{\"a\":1,}", "[1] x", "\"\xFF\"", "{'a':1}"}) {
        const auto parsed = mv::parse_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
    }
}

TEST(Json, ReadsLoneSurrogateEscapesAsReplacementCharacter) {
    struct Case {
        const char* text;
        const char* read_as;  // the same value written without lone halves
    };
    const Case cases[] = {
        {R"(["\ud800"])", R"(["\ufffd"])"},
        {R"(["\udc00x"])", R"(["\ufffdx"])"},
        {R"(["\uDBFF"])", R"(["\ufffd"])"},
        {R"(["a\ud800"])", R"(["a\ufffd"])"},
        {R"(["\ud800\u0041"])", R"(["\ufffdA"])"},  // high half before no low half
        {R"(["\ud800\n"])", R"(["\ufffd\n"])"},
        {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},  // then a real pair
        {R"(["\udc00\ud800"])", R"(["\ufffd\ufffd"])"},                // halves in the wrong order
        {R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},                // a pair stays one character
        {R"({"\udfff":"\ud800"})", R"({"\ufffd":"\ufffd"})"},          // keys too
        {R"(["\\ud800"])", R"(["\\ud800"])"},                         // an escaped backslash, no escape
        {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
        {R"(["\"\ud800", "]\udc00"])", R"(["\"\ufffd", "]\ufffd"])"},
    };
    for (const auto& c : cases) {
        const auto parsed = mv::parse_json(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, mv::Json::parse(c.read_as)) << c.text;
        EXPECT_TRUE(mv::parse_json_strict(c.text)) << c.text;
    }
    // Outside a string, or with a broken escape, the text stays unreadable.
    for (const char* text : {R"(\ud800)", R"(["\ud800\u12"])", R"(["\ud80"])", R"(["\ud800)"}) {
        EXPECT_FALSE(mv::parse_json(text)) << text;
    }
}

TEST(Json, RefusesNestingDeeperThanTheLimit) {
    const auto nested = [](std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += open;
        text += inner;
        for (std::size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    const std::size_t limit = mv::kMaxJsonNesting;
    const std::string too_deep = "parse error at line 1, column 129: nesting deeper than 128 levels";
    struct Case {
        std::string text;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {nested(limit, "[", "", "]"), ""},
        {nested(limit + 1, "[", "", "]"), too_deep},
        {nested(limit, "{\"a\":", "1", "}"), ""},
        {nested(limit, "[", "{}", "]"), too_deep},
        {nested(30'000, "[", "", "]"), too_deep},
        {"\n  " + nested(30'000, "{\"k\":", "", "}"),
         "parse error at line 2, column 643: nesting deeper than 128 levels"},
        // Brackets inside strings do not nest.
        {nested(limit, "[", "\"[{\\\"[{\"", "]"), ""},
        // Closed levels no longer count.
        {"[" + nested(100, "[", "", "]") + "," + nested(100, "[", "", "]") + "]", ""},
    };
    for (const auto& c : cases) {
        for (const auto& parsed : {mv::parse_json(c.text), mv::parse_json_strict(c.text)}) {
            if (c.error.empty()) {
                EXPECT_TRUE(parsed) << c.text.substr(0, 40) << ": " << parsed.error();
            } else {
                ASSERT_FALSE(parsed) << c.text.substr(0, 40);
                EXPECT_EQ(parsed.error(), c.error);
            }
        }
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
