// Judging the server-information body, the result record and status texts.
#include <gtest/gtest.h>

#include "server_probe/http_status.hpp"
#include "server_probe/probe_result.hpp"
#include "server_probe/server_info.hpp"

namespace mv::probe {
namespace {

// The address given to every judgement; each expected record repeats it unchanged as
// normalized_url, even when the body cannot be parsed.
constexpr const char* kUrl = "https://panel.example";

using namespace std::string_view_literals;

struct BodyCase {
    // A string_view rather than a C string, so the "\0"sv case keeps its trailing NUL byte.
    std::string_view body;
    const char* expected;  // compact ProbeResult
};

// Only the JSON boolean true for the exact key "ok" passes; "true", 1, null, other casings, a
// missing key and a top-level array, string or null all fail. The body's own error text is
// replaced, but its product and version are kept. A non-string version becomes null while ok stays
// true, and an empty panel_name stays "". Surrounding whitespace is accepted. Empty text, trailing
// data, a second object, a trailing NUL, bytes before the brace or a bad byte inside a string
// count as invalid JSON, and then every field is null.
const BodyCase kBodyCases[] = {
    {R"({"ok":true})",
     R"({"ok":true,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":null})"},
    {R"({"ok":true,"product":"Halvorsync","version":"2.1","panel_name":""})",
     R"({"ok":true,"normalized_url":"https://panel.example","product":"Halvorsync","version":"2.1","panel_name":"","error":null})"},
    {R"({"ok":true,"version":3})",
     R"({"ok":true,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":null})"},
    {R"({"ok":false,"error":"own text","product":"P","version":"V"})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":"P","version":"V","panel_name":null,"error":"Not a Halvorsync panel"})"},
    {R"({"ok":"true","product":"P"})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":"P","version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {R"({"ok":1})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {R"({"ok":null})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {R"({"OK":true,"Ok":true})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {"{}",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {R"([{"ok":true}])",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {"\"ok\"",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {"null",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
    {" \t\r\n{\"ok\":true}\n  \n",
     R"({"ok":true,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":null})"},
    {"",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    {R"({"ok":true}{"ok":true})",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    {"{\"ok\":true}x",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    {"{\"ok\":true}\0"sv, R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    {"\xEF\xBB\xBF{\"ok\":true}",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    {"{\"ok\":true,\"product\":\"\xFF\"}",
     R"({"ok":false,"normalized_url":"https://panel.example","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
};

// The whole record is compared as compact JSON text, so a field written as null is told apart from
// a missing one.
TEST(ServerInfo, JudgesBodies) {
    for (const BodyCase& c : kBodyCases) {
        EXPECT_EQ(dump_compact(to_json(judge_server_info(kUrl, c.body))), c.expected) << "body: " << c.body;
    }
}

// Over the same table, checks the invariant that ok is true exactly when error is empty, for both
// kinds of failure.
TEST(ServerInfo, OkExactlyWhenErrorIsNull) {
    for (const BodyCase& c : kBodyCases) {
        ProbeResult result = judge_server_info(kUrl, c.body);
        EXPECT_EQ(result.ok, !result.error.has_value()) << c.body;
    }
}

TEST(HttpStatus, ErrorTexts) {
    // The format is "HTTP <code> <reason>". 306, 419, 509 and 599 lie inside the usual ranges yet
    // have no reason, and get "<unknown status code>" just as 999 does.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {404, "HTTP 404 Not Found"},        {300, "HTTP 300 Multiple Choices"},
        {302, "HTTP 302 Found"},            {500, "HTTP 500 Internal Server Error"},
        {425, "HTTP 425 Too Early"},        {511, "HTTP 511 Network Authentication Required"},
        {306, "HTTP 306 <unknown status code>"}, {419, "HTTP 419 <unknown status code>"},
        {509, "HTTP 509 <unknown status code>"}, {599, "HTTP 599 <unknown status code>"},
        {999, "HTTP 999 <unknown status code>"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(status_error_text(code), text);
}

TEST(HttpStatus, SuccessIs200To299) {
    // Both edges are probed: 199 and 300 just outside, 200 and 299 just inside, with 204 in
    // between.
    EXPECT_FALSE(is_success_status(199));
    EXPECT_TRUE(is_success_status(200));
    EXPECT_TRUE(is_success_status(204));
    EXPECT_TRUE(is_success_status(299));
    EXPECT_FALSE(is_success_status(300));
}

}  // namespace
}  // namespace mv::probe
