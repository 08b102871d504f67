#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"

namespace mv::shell {
namespace {

TEST(BridgeRequest, ReadsKeyCommandDocumentAndArguments) {
    auto request = parse_bridge_request(R"({"key":"k1","cmd":"get_config","doc":"http://127.0.0.1:8080/remote","args":{"b":1,"a":[2]}})");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->key, "k1");
    EXPECT_EQ(request->command, "get_config");
    EXPECT_EQ(request->document_url, "http://127.0.0.1:8080/remote");
    ASSERT_TRUE(std::holds_alternative<Json>(request->payload));
    EXPECT_EQ(std::get<Json>(request->payload), Json::parse(R"({"a":[2],"b":1})"));
}

TEST(BridgeRequest, ReadsAByteBuffer) {
    auto request = parse_bridge_request(R"({"key":"k","cmd":"c","doc":"d","bytes":[0,7,255]})");
    ASSERT_TRUE(request) << request.error();
    ASSERT_TRUE(std::holds_alternative<Bytes>(request->payload));
    EXPECT_EQ(std::get<Bytes>(request->payload), (Bytes{0, 7, 255}));
}

TEST(BridgeRequest, MissingArgumentsAreAnEmptyObject) {
    auto request = parse_bridge_request(R"({"key":"k","cmd":"c","doc":"d"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<Json>(request->payload), Json::object());
}

TEST(BridgeRequest, RefusesWhatIsNoRequest) {
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"cmd":"c","doc":"d"})",
        R"({"key":1,"cmd":"c","doc":"d"})",
        R"({"key":"k","doc":"d"})",
        R"({"key":"k","cmd":"c"})",
        R"({"key":"k","cmd":"c","doc":"d","bytes":"AAE="})",
        R"({"key":"k","cmd":"c","doc":"d","bytes":[256]})",
        R"({"key":"k","cmd":"c","doc":"d","bytes":[-1]})",
        R"({"key":"k","cmd":"c","doc":"d","bytes":[1.5]})",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_bridge_request(text)) << text;
}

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
    };
    for (const Case& c : cases) EXPECT_EQ(answer_envelope(c.answer), c.envelope);
}

}  // namespace
}  // namespace mv::shell
