#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

TEST(BridgePayload, ReadsArguments) {
    auto payload = parse_bridge_payload(R"({"args":{"b":1,"a":[2]}})");
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_TRUE(std::holds_alternative<Json>(*payload));
    EXPECT_EQ(std::get<Json>(*payload), Json::parse(R"({"a":[2],"b":1})"));
}

TEST(BridgePayload, ReadsAByteBuffer) {
    auto payload = parse_bridge_payload(R"({"bytes":[0,7,255]})");
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_TRUE(std::holds_alternative<Bytes>(*payload));
    EXPECT_EQ(std::get<Bytes>(*payload), (Bytes{0, 7, 255}));
}

TEST(BridgePayload, MissingArgumentsAreAnEmptyObject) {
    for (const char* text : {"{}", R"({"cmd":"c"})"}) {
        auto payload = parse_bridge_payload(text);
        ASSERT_TRUE(payload) << text;
        EXPECT_EQ(std::get<Json>(*payload), Json::object()) << text;
    }
}

TEST(BridgePayload, RefusesWhatIsNoPayloadWithTheTextThePageGets) {
    const std::string not_json = "invalid args: the message is not well-formed JSON text";
    const std::string no_request = "invalid args: the message is no bridge request";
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

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(AnswerEnvelope, CarriesTheValueOrThePlainErrorText) {
    struct Case {
        Answer answer;
        std::string envelope;
    };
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
        {bytes_answer({0, 1, 2, 255}), R"({"ok":true,"value":"AAEC/w=="})"},
        {bytes_answer({}), R"({"ok":true,"value":""})"},
        {json_text_value(text_bytes(R"([{"a":"x\"y"},1])")), R"({"ok":true,"value":[{"a":"x\"y"},1]})"},
        {json_text_value(text_bytes("[]")), R"({"ok":true,"value":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer_envelope(c.answer), c.envelope);
}

// A ready-made JSON text is binary underneath, but no bytes answer: a carrier
// of bytes answers would hand the page its Base64 text.
TEST(AnswerForms, JsonTextIsNoBytesAnswer) {
    EXPECT_TRUE(is_bytes_answer(bytes_answer({1, 2})));
    EXPECT_TRUE(is_bytes_answer(bytes_answer({})));
    EXPECT_FALSE(is_bytes_answer(json_text_value(text_bytes("[1]"))));
    EXPECT_FALSE(is_bytes_answer(OrderedJson("AQI=")));
    EXPECT_TRUE(is_json_text(json_text_value(text_bytes(""))));
    EXPECT_FALSE(is_json_text(bytes_answer({'[', ']'})));
    EXPECT_EQ(compact_json(json_text_value(text_bytes("{\"k\":true}"))), "{\"k\":true}");
    EXPECT_EQ(dump_compact(json_text_value(text_bytes("[0]"))), "[0]");
}

}  // namespace
}  // namespace mv::shell
