/*
 * Checks the bridge's text format in both directions. parse_bridge_payload turns a page's request
 * text into either a JSON argument object or a byte buffer. answer_envelope wraps a command's
 * answer as the {"ok":true,"value":…} or {"ok":false,"error":…} text the page receives. The
 * payload tests fix the exact refusal texts the page sees. The envelope tests cover each form an
 * Answer can take: JSON values, failures, raw bytes sent as Base64, room bytes, and ready-made
 * JSON text.
 */
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

TEST(BridgePayload, ReadsArguments) {
    auto payload = parse_bridge_payload(R"({"args":{"b":1,"a":[2]}})");
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_TRUE(std::holds_alternative<Json>(*payload));
    // The expectation lists the keys in another order than the request, so the check does not
    // depend on key order.
    EXPECT_EQ(std::get<Json>(*payload), Json::parse(R"({"a":[2],"b":1})"));
}

TEST(BridgePayload, ReadsAByteBuffer) {
    auto payload = parse_bridge_payload(R"({"bytes":[0,7,255]})");
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_TRUE(std::holds_alternative<Bytes>(*payload));
    // 255 is the largest accepted element; 256, -1 and 1.5 are refused in the next test.
    EXPECT_EQ(std::get<Bytes>(*payload), (Bytes{0, 7, 255}));
}

TEST(BridgePayload, MissingArgumentsAreAnEmptyObject) {
    for (const char* text : {"{}", R"({"cmd":"c"})"}) {
        auto payload = parse_bridge_payload(text);
        ASSERT_TRUE(payload) << text;
        // With no "args" key the arguments are an empty object, even when other keys such as "cmd"
        // are present.
        EXPECT_EQ(std::get<Json>(*payload), Json::object()) << text;
    }
}

TEST(BridgePayload, RefusesWhatIsNoPayloadWithTheTextThePageGets) {
    const std::string not_json = "invalid args: the message is not well-formed JSON text";
    const std::string no_request = "invalid args: the message is no bridge request";
    // Text that does not parse gets not_json; parseable text of the wrong shape gets no_request. A
    // "bytes" field given as a string instead of an array of whole numbers from 0 to 255 is of the
    // wrong shape.
    const std::pair<const char*, const std::string&> cases[] = {
        {"", not_json},
        {"not json", not_json},
        {R"({"args":{)", not_json},
        {"[1,2]", no_request},
        {R"("args")", no_request},
        {R"({"bytes":"AAE="})", no_request},
        {R"({"bytes":[256]})", no_request},
        {R"({"bytes":[-1]})", no_request},
        {R"({"bytes":[1.5]})", no_request},
    };
    for (const auto& [text, error] : cases) {
        auto payload = parse_bridge_payload(text);
        ASSERT_FALSE(payload) << text;
        EXPECT_EQ(payload.error(), error) << text;
    }
}

// Concatenates group `times` times; for example ({0xfb,0xef,0xbe}, 10000) gives 30000 bytes.
Bytes many_of(std::initializer_list<std::uint8_t> group, std::size_t times) {
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), group);
    return bytes;
}

TEST(AnswerEnvelope, CarriesTheValueOrThePlainErrorText) {
    struct Case {
        Answer answer;
        std::string envelope;
    };
    // A failure's quotes and newline are escaped, and a 0xFF byte is not copied as it is. A valid
    // two-byte sequence and 0x7f pass through, while the tab becomes \t. RawBytes become Base64: 4
    // bytes give 8 characters with two '=', and 30000 bytes give 40000 characters. RoomBytes with
    // no room lent give "". JsonText is inserted unquoted.
    const Case cases[] = {
        {OrderedJson(nullptr), R"({"ok":true,"value":null})"},
        {OrderedJson{{"build", "0.1.0-production"}, {"client", "mirovane-desktop"}},
         R"({"ok":true,"value":{"build":"0.1.0-production","client":"mirovane-desktop"}})"},
        {OrderedJson("drop"), R"({"ok":true,"value":"drop"})"},
        {fail("Command nope not allowed by ACL"), R"({"ok":false,"error":"Command nope not allowed by ACL"})"},
        {fail("say \"hi\"\n"), R"({"ok":false,"error":"say \"hi\"\n"})"},
        {OrderedJson(std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}"},
        {OrderedJson("caf\xC3\xA9\x7f\t"), "{\"ok\":true,\"value\":\"caf\xC3\xA9\x7f\\t\"}"},
        {OrderedJson(std::string(100000, 'A')), "{\"ok\":true,\"value\":\"" + std::string(100000, 'A') + "\"}"},
        {RawBytes{{0, 1, 2, 255}}, R"({"ok":true,"value":"AAEC/w=="})"},
        {RawBytes{}, R"({"ok":true,"value":""})"},
        // fb ef be: 62 four times, "++++".
        {RawBytes{many_of({0xfb, 0xef, 0xbe}, 10000)}, R"({"ok":true,"value":")" + std::string(40000, '+') + "\"}"},
        {RoomBytes{3}, R"({"ok":true,"value":""})"},
        {JsonText{R"([{"a":"x\"y"},1])"}, R"({"ok":true,"value":[{"a":"x\"y"},1]})"},
        {JsonText{"[]"}, R"({"ok":true,"value":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer_envelope(c.answer), c.envelope);
}

// Each form of answer is read as itself, whatever it holds: a carrier of
// bytes answers would hand the page Base64 text, and a room answer with no
// room lent is answered as no answer. An empty ready-made text is JSON text.
TEST(AnswerForms, EachIsReadAsItself) {
    struct Case {
        AnswerValue value;
        std::size_t form;  // its index in AnswerValue
        std::string text;  // as dump_compact writes it
    };
    const Case cases[] = {
        {OrderedJson("AQI="), 0, R"("AQI=")"},
        {JsonText{""}, 1, ""},
        {JsonText{"[1]"}, 1, "[1]"},
        {RawBytes{}, 2, R"("")"},
        {RawBytes{{'[', ']'}}, 2, R"("W10=")"},
        {RoomBytes{0}, 3, R"("")"},
        {RoomBytes{5}, 3, R"("")"},
    };
    for (const Case& c : cases) {
        // The index shows which alternative the constructor chose; for example,
        // OrderedJson("AQI=") stays a JSON string and is not taken for bytes.
        EXPECT_EQ(c.value.index(), c.form) << c.text;
        EXPECT_EQ(dump_compact(c.value), c.text);
    }
    // JsonText is inserted as it is, so an empty one leaves nothing after "value":.
    EXPECT_EQ(answer_envelope(JsonText{""}), R"({"ok":true,"value":})");
}

}  // namespace
}  // namespace mv::shell
