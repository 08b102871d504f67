#include <gtest/gtest.h>

#include <functional>

#include "support/args.hpp"

namespace {

using mv::ArgReader;
using mv::Json;

// Reads one argument and writes what came out: the value as compact JSON, or
// "error: <text>".
using Read = std::function<std::string(const ArgReader&, std::string_view)>;

template <class T>
std::string show(const mv::Result<T>& result) {
    if (!result) return "error: " + result.error();
    if constexpr (requires { result->has_value(); }) {
        return result->has_value() ? Json(**result).dump() : "absent";
    } else {
        return Json(*result).dump();
    }
}

const Read text = [](const ArgReader& r, std::string_view k) { return show(r.text(k)); };
const Read optional_text = [](const ArgReader& r, std::string_view k) { return show(r.optional_text(k)); };
const Read boolean = [](const ArgReader& r, std::string_view k) { return show(r.boolean(k)); };
const Read optional_boolean = [](const ArgReader& r, std::string_view k) { return show(r.optional_boolean(k)); };
const Read u64 = [](const ArgReader& r, std::string_view k) { return show(r.u64(k)); };
const Read optional_u64 = [](const ArgReader& r, std::string_view k) { return show(r.optional_u64(k)); };
const Read u32 = [](const ArgReader& r, std::string_view k) { return show(r.u32(k)); };
const Read i32 = [](const ArgReader& r, std::string_view k) { return show(r.i32(k)); };
const Read text_list = [](const ArgReader& r, std::string_view k) { return show(r.text_list(k)); };
const Read byte_list = [](const ArgReader& r, std::string_view k) { return show(r.byte_list(k)); };
const Read optional_number = [](const ArgReader& r, std::string_view k) { return show(r.optional_number(k)); };
const Read optional_value = [](const ArgReader& r, std::string_view k) {
    auto value = r.optional_value(k);
    if (!value) return "error: " + value.error();
    return *value != nullptr ? (*value)->dump() : "absent";
};

struct Case {
    const char* payload;  // JSON text, or nullptr for a bytes payload
    const Read* read;
    const char* key;
    std::string expected;
};

constexpr const char* kBytes = nullptr;
const std::string kPrefix = "error: invalid args `k` for command `cmd`: ";

TEST(ArgReader, FollowsTheSharedRules) {
    const Case cases[] = {
        // Present and well typed.
        {R"({"k":"a b"})", &text, "k", R"("a b")"},
        {R"({"k":true})", &boolean, "k", "true"},
        {R"({"k":18446744073709551615})", &u64, "k", "18446744073709551615"},
        {R"({"k":4294967295})", &u32, "k", "4294967295"},
        {R"({"k":-2147483648})", &i32, "k", "-2147483648"},
        {R"({"k":["a","b"]})", &text_list, "k", R"(["a","b"])"},
        {R"({"k":[0,255]})", &byte_list, "k", "[0,255]"},
        {R"({"k":[]})", &byte_list, "k", "[]"},
        // Missing key, and an argument object that is no object.
        {R"({"other":1})", &u32, "k", kPrefix + "command cmd missing required key k"},
        {R"([1,2])", &text, "k", kPrefix + "command cmd missing required key k"},
        {R"("k")", &boolean, "k", kPrefix + "command cmd missing required key k"},
        {R"({"K":"x"})", &text, "k", kPrefix + "command cmd missing required key k"},
        // Bytes payload, optional arguments included.
        {kBytes, &text, "k", kPrefix + "command cmd expected a value for key k but the IPC call used a bytes payload"},
        {kBytes, &optional_text, "k", kPrefix + "command cmd expected a value for key k but the IPC call used a bytes payload"},
        // Null: a wrong type when required, absent when optional.
        {R"({"k":null})", &text, "k", kPrefix + "invalid type: null, expected a string"},
        {R"({"k":null})", &optional_text, "k", "absent"},
        {R"({"k":null})", &optional_u64, "k", "absent"},
        {R"({})", &optional_boolean, "k", "absent"},
        {R"([true])", &optional_boolean, "k", "absent"},
        {R"({"k":false})", &optional_boolean, "k", "false"},
        {R"({"k":7})", &optional_u64, "k", "7"},
        {R"({"k":7})", &optional_text, "k", kPrefix + "invalid type: integer `7`, expected a string"},
        // Wrong types.
        {R"({"k":"x"})", &u32, "k", kPrefix + R"(invalid type: string "x", expected u32)"},
        {R"({"k":"1"})", &boolean, "k", kPrefix + R"(invalid type: string "1", expected a boolean)"},
        {R"({"k":{}})", &text, "k", kPrefix + "invalid type: map, expected a string"},
        {R"({"k":[1]})", &u64, "k", kPrefix + "invalid type: sequence, expected u64"},
        {R"({"k":"ab"})", &text_list, "k", kPrefix + R"(invalid type: string "ab", expected a sequence)"},
        {R"({"k":["a",1]})", &text_list, "k", kPrefix + "invalid type: integer `1`, expected a string"},
        // Ranges, signs and fractions.
        {R"({"k":4294967296})", &u32, "k", kPrefix + "invalid value: integer `4294967296`, expected u32"},
        {R"({"k":1.0})", &u32, "k", kPrefix + "invalid type: floating point `1.0`, expected u32"},
        {R"({"k":2.5})", &i32, "k", kPrefix + "invalid type: floating point `2.5`, expected i32"},
        {R"({"k":-1})", &u64, "k", kPrefix + "invalid value: integer `-1`, expected u64"},
        {R"({"k":-1})", &optional_u64, "k", kPrefix + "invalid value: integer `-1`, expected u64"},
        {R"({"k":18446744073709551616})", &u64, "k",
         kPrefix + "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"k":2147483648})", &i32, "k", kPrefix + "invalid value: integer `2147483648`, expected i32"},
        {R"({"k":-2147483649})", &i32, "k", kPrefix + "invalid value: integer `-2147483649`, expected i32"},
        {R"({"k":[1,256]})", &byte_list, "k", kPrefix + "invalid value: integer `256`, expected u8"},
        {R"({"k":[1,-1]})", &byte_list, "k", kPrefix + "invalid value: integer `-1`, expected u8"},
        {R"({"k":[1,"2"]})", &byte_list, "k", kPrefix + R"(invalid type: string "2", expected u8)"},
        // Numbers of any kind, and values passed on as they are.
        {R"({"k":2.5})", &optional_number, "k", "2.5"},
        {R"({"k":-3})", &optional_number, "k", "-3.0"},
        {R"({"k":null})", &optional_number, "k", "absent"},
        {R"({"k":"1"})", &optional_number, "k", kPrefix + R"(invalid type: string "1", expected f64)"},
        {R"({"k":{"a":[1]}})", &optional_value, "k", R"({"a":[1]})"},
        {R"({"k":null})", &optional_value, "k", "absent"},
        {R"({})", &optional_value, "k", "absent"},
        {kBytes, &optional_value, "k", kPrefix + "command cmd expected a value for key k but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        const mv::Payload payload = c.payload ? mv::Payload(Json::parse(c.payload)) : mv::Payload(mv::Bytes{1, 2});
        const ArgReader reader("cmd", payload);
        EXPECT_EQ((*c.read)(reader, c.key), c.expected) << (c.payload ? c.payload : "<bytes>");
    }
}

TEST(ArgReader, AcceptsIntegersBuiltInCode) {
    // Values built in C++ are signed integers in nlohmann's model.
    const mv::Payload payload = Json{{"offset", 5}, {"index", -3}};
    const ArgReader reader("cmd", payload);
    EXPECT_EQ(reader.u64("offset"), 5u);
    EXPECT_EQ(reader.u32("offset"), 5u);
    EXPECT_EQ(reader.i32("index"), -3);
}

TEST(ArgReader, ReadsFromTheCallsPayloadWithoutCopyingIt) {
    // A value nested far deeper than any text the reader accepts, built in
    // code: copying it would recurse once per level and overflow the stack.
    mv::Json deep = mv::Json::array();
    for (int level = 0; level < 100'000; ++level) {
        mv::Json outer = mv::Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    mv::Payload payload = Json::object();
    std::get<Json>(payload)["deep"] = std::move(deep);
    std::get<Json>(payload)["k"] = "v";
    const ArgReader reader("cmd", payload);
    EXPECT_EQ(&reader.payload(), &payload);
    EXPECT_EQ(reader.text("k"), "v");
    EXPECT_EQ(show(reader.text("deep")),
              "error: invalid args `deep` for command `cmd`: invalid type: sequence, expected a string");
}

}  // namespace
