/*
 * Drives the configuration commands through the fixture's call helper, which returns each answer
 * as "ok:" followed by compact JSON, or "error:" followed by text. The tests cover the fixed
 * client info, defaults when no file exists, reading and rewriting a saved file, the checks on the
 * UI language and strict-TLS arguments, a malformed file, and the system locale read from the
 * environment. Several tests first set ui_lang to "xx" before each case, so a call that changes
 * nothing still shows "xx" afterwards.
 */
#include <gtest/gtest.h>

#include "lib/app_fixture.hpp"
#include "platform/environment.hpp"

namespace mv {
namespace {

class ConfigCommands : public test::AppFixture {};

// The get_config answer when no file exists: version 1, with every other field at its default.
constexpr const char* kDefaultConfig =
    R"(ok:{"config_version":1,"server_url":null,"tls_strict":false,"discovered_via":null,"ui_lang":null})";

TEST_F(ConfigCommands, ClientInfoIsFixed) {
    EXPECT_EQ(call("get_client_info"),
              R"(ok:{"build":"0.1.0-production","client":"mirovane-desktop"})");
    // The payload is ignored: a bytes payload gives the same answer as no payload at all.
    EXPECT_EQ(call("get_client_info", Bytes{1, 2}),
              R"(ok:{"build":"0.1.0-production","client":"mirovane-desktop"})");
}

TEST_F(ConfigCommands, WithoutAFileReadDefaultsAndWriteNothing) {
    EXPECT_EQ(call("get_server_url"), "ok:null");
    EXPECT_EQ(call("get_config"), kDefaultConfig);
    // Any payload, raw bytes included.
    EXPECT_EQ(call("get_config", Bytes{0xff}), kDefaultConfig);
    EXPECT_EQ(call("get_config", Json::array()), kDefaultConfig);
    // Reading the defaults creates the configuration's folder but never writes the file itself.
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_TRUE(std::filesystem::is_directory(config_file().parent_path()));
}

TEST_F(ConfigCommands, ReadTheSavedFile) {
    test::write_file(config_file(),
                     R"({"config_version":5,"server_url":" https://p.example/ ","ui_lang":"de"})");
    EXPECT_EQ(call("get_server_url"), R"(ok:" https://p.example/ ")");
    // Fields the file lacks take their defaults, the server URL keeps its surrounding spaces, and
    // the stored version 5 is shown as it was read.
    EXPECT_EQ(call("get_config"),
              R"(ok:{"config_version":5,"server_url":" https://p.example/ ","tls_strict":false,"discovered_via":null,"ui_lang":"de"})");
    // The next change writes version 1 back.
    EXPECT_EQ(call("set_ui_lang", Json{{"lang", "fr"}}), "ok:null");
    // The rewrite uses a two-space indent, a fixed key order and config_version 1, and it keeps
    // the fields it did not change.
    EXPECT_EQ(test::read_file(config_file()),
              "{\n  \"config_version\": 1,\n  \"server_url\": \" https://p.example/ \",\n"
              "  \"tls_strict\": false,\n  \"discovered_via\": null,\n  \"ui_lang\": \"fr\"\n}");
}

TEST_F(ConfigCommands, SetUiLangStoresTheTextAsItCame) {
    struct Case {
        Payload payload;
        std::string answer;
        std::string ui_lang;  // as get_config shows it
    };
    const std::string bytes_error =
        "error:invalid args `lang` for command `set_ui_lang`: command set_ui_lang expected a "
        "value for key lang but the IPC call used a bytes payload";
    // Text that is empty or holds only whitespace (U+3000 included) is stored as null, and so are
    // a missing key, a null value and an array payload; any other text keeps its leading space.
    const Case cases[] = {
        {Json{{"lang", "pt-BR"}}, "ok:null", "\"pt-BR\""},
        {Json{{"lang", " de"}}, "ok:null", "\" de\""},
        {Json{{"lang", " \t\u3000"}}, "ok:null", "null"},
        {Json{{"lang", ""}}, "ok:null", "null"},
        {Json{{"lang", nullptr}}, "ok:null", "null"},
        {Json::object(), "ok:null", "null"},
        {Json::array({"de"}), "ok:null", "null"},
    };
    for (const Case& c : cases) {
        call("set_ui_lang", Json{{"lang", "xx"}});
        EXPECT_EQ(call("set_ui_lang", c.payload), c.answer);
        // substr(3) drops the "ok:" prefix, so the rest parses as the configuration JSON.
        auto config = parse_json(call("get_config").substr(3));
        ASSERT_TRUE(config);
        EXPECT_EQ((*config)["ui_lang"].dump(), c.ui_lang);
    }
    call("set_ui_lang", Json{{"lang", "xx"}});
    // A bytes payload is refused before any value is read, and the message names both the key and
    // the kind of payload.
    EXPECT_EQ(call("set_ui_lang", Bytes{1}), bytes_error);
    auto wrong = call("set_ui_lang", Json{{"lang", 5}});
    // A number is refused too; only the prefix is compared, because the rest of the text comes
    // from the argument parser.
    EXPECT_TRUE(wrong.starts_with("error:invalid args `lang` for command `set_ui_lang`: ")) << wrong;
    // A failed call changes nothing.
    EXPECT_TRUE(call("get_config").find("\"ui_lang\":\"xx\"") != std::string::npos);
}

TEST_F(ConfigCommands, SetUiLangRefusesWhatIsNoLanguageTag) {
    // The check ignores leading and trailing whitespace but the stored value keeps it, as the
    // U+3000 and tab case shows; inside that, only 1 to 35 ASCII letters, digits and hyphens pass.
    const std::string refusal =
        "error:invalid args `lang` for command `set_ui_lang`: expected a language tag of 1 to 35 "
        "ASCII letters, digits and `-`";
    struct Case {
        std::string lang;
        std::string answer;
        std::string ui_lang;  // as get_config shows it afterwards
    };
    const Case cases[] = {
        {std::string(35, 'a'), "ok:null", "\"" + std::string(35, 'a') + "\""},
        {"\u3000zh-TW\t", "ok:null", "\"\u3000zh-TW\\t\""},
        {std::string(36, 'a'), refusal, "\"xx\""},
        {std::string(200000, 'a'), refusal, "\"xx\""},
        {"de;path=/", refusal, "\"xx\""},
        {"pt_BR", refusal, "\"xx\""},
        {"d e", refusal, "\"xx\""},
        {"\xc3\xa9", refusal, "\"xx\""},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters go into the trace, so the 200000-character case does not
        // flood the output.
        SCOPED_TRACE(c.lang.substr(0, 40));
        call("set_ui_lang", Json{{"lang", "xx"}});
        EXPECT_EQ(call("set_ui_lang", Json{{"lang", c.lang}}), c.answer);
        auto config = parse_json(call("get_config").substr(3));
        ASSERT_TRUE(config);
        EXPECT_EQ((*config)["ui_lang"].dump(), c.ui_lang);
    }
}

TEST_F(ConfigCommands, SetTlsStrictSavesAndLeavesTheEnvironmentAlone) {
    // The loop runs once with the environment variable set and once with it unset.
    for (std::optional<std::string> key : {std::optional<std::string>("yes"), std::optional<std::string>()}) {
        test::ScopedEnv strict_key("HALVORSYNC_TLS_STRICT", key);
        EXPECT_EQ(call("set_tls_strict", Json{{"strict", true}}), "ok:null");
        EXPECT_TRUE(test::read_file(config_file()).find("\"tls_strict\": true") != std::string::npos);
        // Saving changes only the file: the variable keeps the value it had, and an unset variable
        // stays unset.
        EXPECT_EQ(platform::env_get("HALVORSYNC_TLS_STRICT"), key);

        EXPECT_EQ(call("set_tls_strict", Json{{"strict", false}}), "ok:null");
        EXPECT_TRUE(call("get_config").find("\"tls_strict\":false") != std::string::npos);
        EXPECT_EQ(platform::env_get("HALVORSYNC_TLS_STRICT"), key);
    }
}

TEST_F(ConfigCommands, SetTlsStrictArgumentFailures) {
    struct Case {
        Payload payload;
        std::string answer;
    };
    // An empty object and an array both count as missing the key; a bytes payload gets a message
    // of its own.
    const Case cases[] = {
        {Json::object(),
         "error:invalid args `strict` for command `set_tls_strict`: command set_tls_strict "
         "missing required key strict"},
        {Json::array({true}),
         "error:invalid args `strict` for command `set_tls_strict`: command set_tls_strict "
         "missing required key strict"},
        {Bytes{1},
         "error:invalid args `strict` for command `set_tls_strict`: command set_tls_strict "
         "expected a value for key strict but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) EXPECT_EQ(call("set_tls_strict", c.payload), c.answer);
    // Null, a string and a number are each refused, since only a boolean value is taken.
    for (Json wrong : {Json(nullptr), Json("true"), Json(1)}) {
        auto answer = call("set_tls_strict", Json{{"strict", wrong}});
        EXPECT_TRUE(answer.starts_with(
            "error:invalid args `strict` for command `set_tls_strict`: "))
            << answer;
    }
    // The configuration was not read, so it was not created either.
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(ConfigCommands, MalformedFileIsReportedAndLeftAlone) {
    // The variable is set so the test can show that a failed save leaves it as it was.
    test::ScopedEnv strict_key("HALVORSYNC_TLS_STRICT", "keep");
    // Truncated JSON: both reads report a parse error with its line and column.
    test::write_file(config_file(), "{\"tls_strict\": tru");
    for (const char* command : {"get_config", "get_server_url"}) {
        auto answer = call(command);
        EXPECT_TRUE(answer.starts_with("error:") && answer.find(" at line 1 column ") != std::string::npos)
            << answer;
    }
    // Both writes fail, because they must load the configuration first, and the file's bytes stay
    // exactly as they were.
    auto answer = call("set_tls_strict", Json{{"strict", true}});
    EXPECT_TRUE(answer.starts_with("error:")) << answer;
    EXPECT_EQ(platform::env_get("HALVORSYNC_TLS_STRICT"), "keep");
    EXPECT_TRUE(call("set_ui_lang", Json{{"lang", "de"}}).starts_with("error:"));
    EXPECT_EQ(test::read_file(config_file()), "{\"tls_strict\": tru");
}

TEST_F(ConfigCommands, SystemLocaleFromTheEnvironment) {
    struct Case {
        const char* lang;
        const char* answer;
    };
    // An underscore in LANG becomes a hyphen and the encoding suffix is dropped; C and POSIX give
    // null.
    const Case cases[] = {
        {"pt_BR.UTF-8", R"(ok:"pt-BR")"},
        {"de_DE", R"(ok:"de-DE")"},
        {"C", "ok:null"},
        {"POSIX", "ok:null"},
    };
    // LANGUAGE, LC_ALL and LC_MESSAGES are unset, so each case's answer depends on LANG alone.
    test::ScopedEnv language("LANGUAGE", std::nullopt);
    test::ScopedEnv all("LC_ALL", std::nullopt);
    test::ScopedEnv messages("LC_MESSAGES", std::nullopt);
    for (const Case& c : cases) {
        test::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(call("get_system_locale"), c.answer) << c.lang;
    }
    // With LANG unset as well, no locale is found and the answer is null.
    test::ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(call("get_system_locale"), "ok:null");
}

}  // namespace
}  // namespace mv
