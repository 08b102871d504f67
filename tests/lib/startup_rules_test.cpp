/*
 * Tests the startup rules that read the environment and the side-car file. It covers which
 * strict-key values count as true, how the strict and lenient browser-argument lists relate, and
 * when that variable is written. It also covers how the side-car's JSON yields a server URL, and
 * which paths are read at all.
 */
#include <gtest/gtest.h>

#include "lib/app_fixture.hpp"
#include "lib/browser_arguments.hpp"
#include "lib/sidecar_file.hpp"
#include "platform/environment.hpp"

namespace mv::startup {
namespace {

using test::ScopedEnv;

TEST(TlsStrictKey, CountsOnlyOneTrueAndYes) {
    struct Case {
        std::optional<std::string> value;
        bool strict;
    };
    // Whitespace is trimmed first, including U+3000 and newlines. What is left must equal exactly
    // "1", "true" or "yes": "True" or "YES" differ in case, and "y es" or "1 1" keep inner spaces.
    const Case cases[] = {
        {"1", true},           {"true", true},      {"yes", true},
        {" yes\t", true},      {"\u3000true\n", true},
        {"True", false},       {"YES", false},      {"on", false},
        {"2", false},          {"", false},         {"y es", false},
        {"1 1", false},        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tls_strict_value(c.value), c.strict) << c.value.value_or("<absent>");
    }
}

TEST(BrowserArguments, TheTwoListsDifferOnlyInTheCertificateSwitch) {
    // "--ignore-certificate-errors " is 28 characters with its trailing space, so 287 + 28 gives
    // the lenient list's 315.
    EXPECT_EQ(kStrictBrowserArguments.size(), 287u);
    EXPECT_EQ(kLenientBrowserArguments.size(), 315u);
    EXPECT_EQ(std::string(kLenientBrowserArguments),
              "--ignore-certificate-errors " + std::string(kStrictBrowserArguments));
}

TEST(BrowserArguments, SetOnlyWhenAbsent) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> strict_key;
        bool set;
        std::string after;
    };
    const std::string strict(kStrictBrowserArguments);
    const std::string lenient(kLenientBrowserArguments);
    // The variable is written only when absent, and the strict key chooses the list by the rule
    // above. An empty string counts as present, so "" is kept even when the key says strict.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, lenient},
        {std::nullopt, " yes\t", true, strict},
        {std::nullopt, "True", true, lenient},
        {std::nullopt, "on", true, lenient},
        {"", "1", false, ""},
        {"--custom", "1", false, "--custom"},
    };
    for (const Case& c : cases) {
        ScopedEnv arguments(std::string(kBrowserArgumentsVar), c.before);
        ScopedEnv key(std::string(kTlsStrictVar), c.strict_key);
        EXPECT_EQ(apply_browser_arguments(), c.set);
        EXPECT_EQ(platform::env_get(kBrowserArgumentsVar), c.after);
    }
}

TEST(SidecarFile, ServerUrlRules) {
    struct Case {
        std::string text;
        std::optional<std::string> candidate;
    };
    // Leading JSON whitespace is allowed and the URL is trimmed. A duplicate key takes its last
    // value. A blank or non-string value, a missing key, a non-object top level, a byte-order
    // mark, a form feed, trailing content, a trailing comma, invalid UTF-8 or empty text each give
    // nullopt.
    const Case cases[] = {
        {R"({"server_url":"http://127.0.0.1:8080"})", "http://127.0.0.1:8080"},
        {" \t\r\n{\"server_url\": \" https://p.example \\n\"}\n", "https://p.example"},
        {R"({"server_url":"a","other":[1,2],"server_url":"b"})", "b"},
        {R"({"name":"x","server_url":"http://p"})", "http://p"},
        {R"({"server_url":"   "})", std::nullopt},
        {R"({"server_url":""})", std::nullopt},
        {R"({"server_url":5})", std::nullopt},
        {R"({"server_url":null})", std::nullopt},
        {R"({"other":"http://p"})", std::nullopt},
        {R"(["http://p"])", std::nullopt},
        {R"("http://p")", std::nullopt},
        {"\xEF\xBB\xBF{\"server_url\":\"http://p\"}", std::nullopt},
        {"\f{\"server_url\":\"http://p\"}", std::nullopt},
        {R"({"server_url":"http://p"} x)", std::nullopt},
        {R"({"server_url":"http://p"}{})", std::nullopt},
        {R"({"server_url":"http://p",})", std::nullopt},
        {"{\"server_url\":\"http://p\xFF\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sidecar_server_url(c.text), c.candidate) << c.text;
}

TEST(SidecarFile, ReadsOnlyARegularFile) {
    // A missing path and a directory both give nullopt; only a regular file is read and parsed.
    auto dir = test::make_temp_dir("mv-sidecar");
    auto file = dir / std::string(kSidecarFileName);
    EXPECT_EQ(read_sidecar_file(file), std::nullopt);
    std::filesystem::create_directory(file);
    EXPECT_EQ(read_sidecar_file(file), std::nullopt);
    std::filesystem::remove(file);
    test::write_file(file, R"({"server_url":"http://127.0.0.1:9"})");
    EXPECT_EQ(read_sidecar_file(file), "http://127.0.0.1:9");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mv::startup
