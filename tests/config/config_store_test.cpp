/*
 * Tests the configuration store against real files. SetUp points XDG_CONFIG_HOME into a fresh
 * temporary root, so every call to load_config, save_config, update_config, set_config_aside,
 * delete_config and config_file_path resolves to root/roaming/<app id>/config.json. The fixture
 * builds that path on its own, so a test can plant a file, link or FIFO there beforehand and
 * afterwards read back the bytes a save wrote. Each test checks either the record returned or the
 * exact error text. Two tests run saves or updates from two threads at once, to check that loads
 * see only whole files and that concurrent updates keep both changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "lib/config/config_store.hpp"
#include "platform/env_guard.hpp"
#include "platform/environment.hpp"

namespace {

namespace fs = std::filesystem;
using mv::AppConfig;

// The application id passed to every store call; the store's folder under the roaming root is
// expected to carry this name (see app_folder).
constexpr std::string_view kApp = "com.halvorsync.mirovane";

// A private roaming folder: XDG_CONFIG_HOME points into a fresh temporary
// folder for the length of each test.
class ConfigStore : public ::testing::Test {
protected:
    // The root's name joins gtest's random seed and the test's name, so tests in one run never
    // share a folder. Removing it first clears anything an interrupted earlier run left under the
    // same name.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("mv-config-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Every store call in the test resolves its folder from this variable, so no test reaches
        // the real configuration of the user running it.
        mv::platform::env_set("XDG_CONFIG_HOME", (root_ / "roaming").string());
    }
    void TearDown() override { fs::remove_all(root_); }

    // The expected location is built here independently of config_file_path, so the tests check
    // the store's choice of path rather than reuse it.
    fs::path app_folder() const { return root_ / "roaming" / std::string(kApp); }
    fs::path config_file() const { return app_folder() / "config.json"; }

    // Plants config.json byte for byte. It creates the folder first because the store may not have
    // made it yet, and binary mode keeps "\r\n" and stray bytes exactly as given.
    void write_file(const std::string& content) const {
        fs::create_directories(app_folder());
        std::ofstream(config_file(), std::ios::binary) << content;
    }
    // Writes a file in the root beside the roaming folder, outside the app folder, so it can be
    // the target of a link that points out of the store's folder.
    fs::path write_outside(const std::string& name, const std::string& content) const {
        std::ofstream(root_ / name, std::ios::binary) << content;
        return root_ / name;
    }
    std::string read_file() const {
        std::ifstream in(config_file(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Names the three variables the tests change: XDG_CONFIG_HOME in SetUp and PathFailures, HOME
    // in PathFailures, and the server URL variable read by env_server_url.
    mv::testing::EnvGuard env_{{"XDG_CONFIG_HOME", "HOME", "HALVORSYNC_SERVER_URL"}};
    fs::path root_;
};

// Builds an AppConfig positionally, in field order: version, server_url, tls_strict,
// discovered_via, ui_lang.
AppConfig record(std::uint32_t version, std::optional<std::string> url, bool strict,
                 std::optional<std::string> via, std::optional<std::string> lang) {
    return AppConfig{version, std::move(url), strict, std::move(via), std::move(lang)};
}

// The exact bytes a save of AppConfig{} writes: two-space indent, fields in declaration order,
// absent optionals written as null, config_version 1, and no trailing newline.
const std::string kDefaultForm =
    "{\n"
    "  \"config_version\": 1,\n"
    "  \"server_url\": null,\n"
    "  \"tls_strict\": false,\n"
    "  \"discovered_via\": null,\n"
    "  \"ui_lang\": null\n"
    "}";

// A missing file is no error: the load yields defaults and creates the folder, but writes no file.
TEST_F(ConfigStore, MissingFileReadsAsDefaultsAndCreatesTheFolder) {
    auto config = mv::load_config(kApp);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, AppConfig{});
    EXPECT_TRUE(fs::is_directory(app_folder()));
    EXPECT_FALSE(fs::exists(config_file()));
}

// One input text with what it must load as; when record is empty the load must fail with exactly
// error.
struct TextCase {
    std::string text;
    std::optional<AppConfig> record;  // or else the error
    std::string error;
};

TEST_F(ConfigStore, ReadsTextsByTheRules) {
    const AppConfig defaults;
    const TextCase cases[] = {
        {"{}", defaults, ""},
        {" \r\n\t{ } \n", defaults, ""},
        {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", std::nullopt, "expected value at line 1 column 1"},
        {R"({"server_url":"a","server_url":"b"})", std::nullopt,
         "duplicate field `server_url` at line 1 column 30"},
        {R"({"server_url":"a", "server_url" : "b"})", std::nullopt,
         "duplicate field `server_url` at line 1 column 32"},
        {R"({"tls_strict": null})", std::nullopt,
         "invalid type: null, expected a boolean at line 1 column 19"},
        {R"({"server_url": null, "tls_strict": true})", record(1, std::nullopt, true, std::nullopt, std::nullopt), ""},
        {R"({"config_version": 0})", defaults, ""},
        {R"({"config_version": 7})", record(7, std::nullopt, false, std::nullopt, std::nullopt), ""},
        {R"({"config_version": 4294967296})", std::nullopt,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {"{\n  \"config_version\": -1\n}", std::nullopt,
         "invalid value: integer `-1`, expected u32 at line 2 column 22"},
        {R"({"config_version": 1.0})", std::nullopt,
         "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
        {R"({"config_version": [1]})", std::nullopt, "invalid type: sequence, expected u32 at line 1 column 19"},
        {R"({"server_url": 5})", std::nullopt, "invalid type: integer `5`, expected a string at line 1 column 16"},
        {R"({"extra": {"a": [1, 2.5e3, "x", null]}, "ui_lang": "de", "Server_url": 1})",
         record(1, std::nullopt, false, std::nullopt, "de"), ""},
        {R"({"server\u005furl": "https://p\u00e9.example", "discovered_via": "env"})",
         record(1, "https://p\xC3\xA9.example", false, "env", std::nullopt), ""},
        {R"({"x": {}, "y": [], "z": {"a": {"b": []}}})", defaults, ""},
        {R"([3, "https://a", true])", record(3, "https://a", true, std::nullopt, std::nullopt), ""},
        {R"([])", defaults, ""},
        {R"([1, null, false, null, null, 5])", std::nullopt, "trailing characters at line 1 column 30"},
        {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct AppConfig at line 1 column 3"},
        {"5", std::nullopt, "invalid type: integer `5`, expected struct AppConfig at line 1 column 1"},
        {"null", std::nullopt, "invalid type: null, expected struct AppConfig at line 1 column 4"},
        {"{} x", std::nullopt, "trailing characters at line 1 column 4"},
        {"{}{}", std::nullopt, "trailing characters at line 1 column 3"},
        {R"({"a":1,})", std::nullopt, "trailing comma at line 1 column 8"},
        {R"({"server_url": "a")", std::nullopt, "EOF while parsing an object at line 1 column 18"},
        {R"({"extra": [1, 2,], "ui_lang": "de"})", std::nullopt, "expected value at line 1 column 17"},
        {R"([1,])", std::nullopt, "trailing comma at line 1 column 4"},
        {R"([1 2])", std::nullopt, "expected `,` or `]` at line 1 column 4"},
        {R"([1,)", std::nullopt, "EOF while parsing a value at line 1 column 3"},
        {R"([1)", std::nullopt, "EOF while parsing a list at line 1 column 2"},
        {R"([,1])", std::nullopt, "expected value at line 1 column 2"},
        {R"([1,,2])", std::nullopt, "expected value at line 1 column 4"},
        {R"({"a":1 "b":2})", std::nullopt, "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,)", std::nullopt, "EOF while parsing a value at line 1 column 7"},
        {R"({"a":1)", std::nullopt, "EOF while parsing an object at line 1 column 6"},
        {R"({,})", std::nullopt, "key must be a string at line 1 column 2"},
        {R"({"a":1,,"b":2})", std::nullopt, "key must be a string at line 1 column 8"},
        {"\xFF", std::nullopt, "stream did not contain valid UTF-8"},
    };
    // Each case rewrites the same file, so each load sees only that case's text.
    for (const auto& c : cases) {
        write_file(c.text);
        const auto loaded = mv::load_config(kApp);
        if (c.record) {
            ASSERT_TRUE(loaded) << c.text << " -> " << loaded.error();
            EXPECT_EQ(mv::to_json(*loaded), mv::to_json(*c.record)) << c.text;
        } else {
            ASSERT_FALSE(loaded) << c.text;
            EXPECT_EQ(loaded.error(), c.error) << c.text;
        }
    }
}

// An unknown value nested 200000 levels deep must be skipped without failing, and ui_lang, which
// comes after it, must still be read.
TEST_F(ConfigStore, SkipsDeeplyNestedUnknownValues) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    write_file("{\"x\": " + deep + ", \"ui_lang\": \"de\"}");
    const auto loaded = mv::load_config(kApp);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->ui_lang, "de");
}

// A link to itself makes the open fail with ELOOP. Only a missing file may load as defaults, so
// this error must come back as it is.
TEST_F(ConfigStore, OnlyAMissingFileMeansNoFile) {
    fs::create_directories(app_folder());
    fs::create_symlink("config.json", config_file());  // a link to itself
    const auto looped = mv::load_config(kApp);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");

}

// Refused before any read: a FIFO would hold the caller for ever, a device
// never ends.
TEST_F(ConfigStore, OnlyRegularFilesAreRead) {
    const std::string refused =
        "the configuration file " + config_file().string() + " is not a regular file and is not read";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each case puts a different non-regular node at config.json. Links are followed, so a link to
    // a FIFO or to a device is refused just like the node itself.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(config_file().c_str(), 0600), 0); }},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
             fs::create_symlink(root_ / "fifo", config_file());
         }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", config_file()); }},
        {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", config_file()); }},
    };
    for (const Case& c : cases) {
        // Clears the previous case's nodes: mkfifo fails when the name already exists, which would
        // trip its ASSERT.
        fs::remove_all(app_folder());
        fs::remove_all(root_ / "fifo");
        fs::create_directories(app_folder());
        c.make();
        const auto loaded = mv::load_config(kApp);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error(), refused) << c.what;
        // update_config must fail with the same text, so its change is never applied over the
        // refused node.
        EXPECT_EQ(mv::update_config(kApp, [](AppConfig& config) { config.tls_strict = true; }).error(), refused)
            << c.what;
    }
}

// set_config_aside renames config.json to config.json.<suffix> in the same folder. A suffix that
// is already taken gets "-2" added instead of replacing the earlier file.
TEST_F(ConfigStore, SetAsideRenamesBesideItselfAndNeverReplaces) {
    // A truncated document that cannot be parsed; setting it aside must not depend on its
    // contents.
    write_file("{\"server_url\": ");
    const auto first = mv::set_config_aside(kApp, "unreadable-20261215T000000Z");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, app_folder() / "config.json.unreadable-20261215T000000Z");
    EXPECT_FALSE(fs::exists(config_file()));
    // With the file renamed away, a load gives defaults again.
    EXPECT_EQ(mv::load_config(kApp), AppConfig{});

    // The same second again: a new name, the first file kept.
    ASSERT_EQ(::mkfifo(config_file().c_str(), 0600), 0);
    // The FIFO is renamed without being read, and the renamed node is still a FIFO.
    const auto second = mv::set_config_aside(kApp, "unreadable-20261215T000000Z");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, app_folder() / "config.json.unreadable-20261215T000000Z-2");
    EXPECT_TRUE(fs::is_fifo(*second));
    std::ifstream kept(*first, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"server_url\": ");

    // With nothing at config.json, the rename's ENOENT comes back as the error.
    const auto nothing = mv::set_config_aside(kApp, "unreadable-20261215T000001Z");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), "No such file or directory (os error 2)");
}

// The configuration is the user's alone, whatever the creation mask the
// client was started with; a folder an older client made wider is narrowed.
TEST_F(ConfigStore, TheFileAndItsFolderAreTheUsersAlone) {
    // Keeps the permission bits and the setuid, setgid and sticky bits (07777), so file-type bits
    // stay out of the comparison.
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    // Under umask 022, plain creation would give 0755 and 0644; the store must still produce 0700
    // and 0600.
    const mode_t before = ::umask(022);
    ASSERT_TRUE(mv::save_config(kApp, AppConfig{}));
    EXPECT_EQ(mode(app_folder()), 0700u);
    EXPECT_EQ(mode(config_file()), 0600u);

    // Widens the folder by hand; the update must narrow it back to 0700.
    fs::permissions(app_folder(), fs::perms(0755));
    ASSERT_TRUE(mv::update_config(kApp, [](AppConfig& config) { config.tls_strict = true; }));
    EXPECT_EQ(mode(app_folder()), 0700u);
    EXPECT_EQ(mode(config_file()), 0600u);
    ::umask(before);
}

TEST_F(ConfigStore, WritesTheExactFormAndNothingElse) {
    ASSERT_TRUE(mv::save_config(kApp, AppConfig{}));
    EXPECT_EQ(read_file(), kDefaultForm);

    const AppConfig config = record(7, "https://p\xC3\xA9.example:8443", true, "manual", "x\"\\\x01");
    ASSERT_TRUE(mv::save_config(kApp, config));
    EXPECT_EQ(read_file(),
              "{\n"
              "  \"config_version\": 1,\n"
              "  \"server_url\": \"https://p\xC3\xA9.example:8443\",\n"
              "  \"tls_strict\": true,\n"
              "  \"discovered_via\": \"manual\",\n"
              "  \"ui_lang\": \"x\\\"\\\\\\u0001\"\n"
              "}");
    // The load gives back the saved record except config_version, which the file now holds as 1.
    auto loaded = mv::load_config(kApp);
    ASSERT_TRUE(loaded) << loaded.error();
    auto expected = config;
    expected.config_version = 1;
    EXPECT_EQ(*loaded, expected);

    // The save went through a temporary file that is gone now.
    std::vector<std::string> names;
    // Only config.json remains in the folder, so the temporary file the save wrote through is
    // gone.
    for (const auto& entry : fs::directory_iterator(app_folder())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST_F(ConfigStore, FilesOverOneMebibyteAreRefusedUnread) {
    const std::string refused =
        "the configuration file " + config_file().string() + " is larger than 1 MiB and is not read";
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string error;  // empty: read
    };
    // {"ui_lang": "de"} is 17 bytes, so padding with (1<<20)-17 spaces gives exactly 1048576
    // bytes, the largest size still read.
    const std::string at_limit = "{\"ui_lang\": \"de\"}" + std::string((1 << 20) - 17, ' ');
    const Case cases[] = {
        {"exactly 1 MiB", [&] { write_file(at_limit); }, ""},
        {"one byte more", [&] { write_file(at_limit + " "); }, refused},
        // Sparse: a read of it would take seconds and a gigabyte.
        {"1 GiB", [&] { write_file("{}"); fs::resize_file(config_file(), std::uintmax_t{1} << 30); }, refused},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Uses the error_code form so the first case, with no file yet, does not throw.
        fs::remove(config_file(), ignored);
        c.make();
        const auto loaded = mv::load_config(kApp);
        if (c.error.empty()) {
            ASSERT_TRUE(loaded) << c.what << ": " << loaded.error();
            EXPECT_EQ(loaded->ui_lang, "de");
        } else {
            ASSERT_FALSE(loaded) << c.what;
            EXPECT_EQ(loaded.error(), c.error) << c.what;
            // Nor is a change made on top of it.
            EXPECT_EQ(mv::update_config(kApp, [](AppConfig& config) { config.tls_strict = true; }).error(), c.error);
        }
    }
}

// A save removes only entries named ".config.json." plus 16 lower-case hex digits plus ".tmp" that
// are regular files old enough to count as stale. Each other entry here differs from that in one
// way (case, digit count, leading dot, suffix, base name, type or age) and must survive.
TEST_F(ConfigStore, ASaveRemovesStaleTemporaryFilesOfItsOwn) {
    fs::create_directories(app_folder());
    // Stale files are stamped five minutes back; the file left at the current time must be kept.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    const auto make = [&](const std::string& name, bool stale) {
        write_file("{}");
        fs::rename(config_file(), app_folder() / name);
        if (stale) fs::last_write_time(app_folder() / name, old);
    };
    make(".config.json.0123456789abcdef.tmp", true);
    make(".config.json.fedcba9876543210.tmp", true);
    // Kept: a save of another client may be writing it now.
    make(".config.json.aaaaaaaaaaaaaaaa.tmp", false);
    // Kept: not names that saves make.
    make(".config.json.0123456789ABCDEF.tmp", true);
    make(".config.json.0123456789abcde.tmp", true);
    make(".config.json.0123456789abcdef0.tmp", true);
    make("config.json.0123456789abcdef.tmp", true);
    make(".config.json.0123456789abcdef.tmp~", true);
    make(".other.json.0123456789abcdef.tmp", true);
    // A folder with a well-formed name is kept, not removed with its contents.
    fs::create_directory(app_folder() / ".config.json.1111111111111111.tmp");
    fs::last_write_time(app_folder() / ".config.json.1111111111111111.tmp", old);
    const auto outside = write_outside("outside", "untouched");
    // A link with a well-formed name is kept, and the file it points to outside the folder keeps
    // its contents.
    fs::create_symlink(outside, app_folder() / ".config.json.2222222222222222.tmp");

    ASSERT_TRUE(mv::save_config(kApp, AppConfig{}));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_folder())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{
                         "config.json", ".config.json.aaaaaaaaaaaaaaaa.tmp", ".config.json.0123456789ABCDEF.tmp",
                         ".config.json.0123456789abcde.tmp", ".config.json.0123456789abcdef0.tmp",
                         "config.json.0123456789abcdef.tmp", ".config.json.0123456789abcdef.tmp~",
                         ".other.json.0123456789abcdef.tmp", ".config.json.1111111111111111.tmp",
                         ".config.json.2222222222222222.tmp"}));
    // The stray entries do not disturb the save itself.
    EXPECT_EQ(read_file(), kDefaultForm);
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "untouched");
}

TEST_F(ConfigStore, ReadersSeeOnlyWholeFiles) {
    // Two records of different lengths saved in turn: a load in the middle
    // of the saves finds one or the other, never a part.
    const AppConfig shorter = record(1, "https://a", false, std::nullopt, std::nullopt);
    // The 100000 "b"s make the longer record big enough that a read during a write in place could
    // catch part of it.
    const AppConfig longer = record(1, "https://" + std::string(100000, 'b'), true, "manual", "de");
    ASSERT_TRUE(mv::save_config(kApp, shorter));
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        // Alternates 200 saves, starting with longer because i is 0.
        for (int i = 0; i < 200; ++i) EXPECT_TRUE(mv::save_config(kApp, i % 2 ? shorter : longer));
        saving = false;
    });
    int loads = 0;
    // Keeps loading while the saver runs, and at least once even if the saver finished before the
    // first load.
    while (saving || loads == 0) {
        const auto loaded = mv::load_config(kApp);
        const bool whole = loaded && (*loaded == shorter || *loaded == longer);
        EXPECT_TRUE(whole) << (loaded ? "another record" : loaded.error());
        // Stops at the first bad load, so one failure does not flood the output.
        if (!whole) break;
        ++loads;
    }
    saver.join();
}

TEST_F(ConfigStore, UpdateKeepsOtherFieldsAndDropsUnknownKeys) {
    // Version 0 and an unknown "legacy" key: the update rewrites the file with version 1, drops
    // the unknown key and keeps the other fields.
    write_file(R"({"config_version": 0, "legacy": {"x": 1}, "ui_lang": "de", "server_url": "https://a"})");
    ASSERT_TRUE(mv::update_config(kApp, [](AppConfig& c) { c.tls_strict = true; }));
    EXPECT_EQ(read_file(),
              "{\n"
              "  \"config_version\": 1,\n"
              "  \"server_url\": \"https://a\",\n"
              "  \"tls_strict\": true,\n"
              "  \"discovered_via\": null,\n"
              "  \"ui_lang\": \"de\"\n"
              "}");
}

// The load error is returned and the file is left byte for byte.
TEST_F(ConfigStore, UpdateOfABrokenFileChangesNothing) {
    write_file("{\"tls_strict\": null}");
    const auto updated = mv::update_config(kApp, [](AppConfig& c) { c.ui_lang = "fr"; });
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "invalid type: null, expected a boolean at line 1 column 19");
    EXPECT_EQ(read_file(), "{\"tls_strict\": null}");
}

// Each update reads, changes one field and writes. If two updates interleaved, one write would
// carry a stale value of the other thread's field. After both threads join, each field must hold
// its thread's last value, 39 (kRounds - 1).
TEST_F(ConfigStore, ConcurrentUpdatesOfDifferentFieldsLoseNeither) {
    constexpr int kRounds = 40;
    std::thread urls([] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(mv::update_config(kApp, [i](AppConfig& c) { c.server_url = "https://p" + std::to_string(i); }));
        }
    });
    std::thread langs([] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(mv::update_config(kApp, [i](AppConfig& c) { c.ui_lang = "l" + std::to_string(i); }));
        }
    });
    urls.join();
    langs.join();
    auto config = mv::load_config(kApp);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->server_url, "https://p" + std::to_string(kRounds - 1));
    EXPECT_EQ(config->ui_lang, "l" + std::to_string(kRounds - 1));
}

TEST_F(ConfigStore, DeleteGivesTheDefaultsBack) {
    ASSERT_TRUE(mv::save_config(kApp, record(1, "https://a", true, "env", "de")));
    ASSERT_TRUE(mv::delete_config(kApp));
    EXPECT_FALSE(fs::exists(config_file()));
    // A second delete, with no file left, still succeeds.
    ASSERT_TRUE(mv::delete_config(kApp));  // nothing to delete is no error
    EXPECT_EQ(mv::load_config(kApp), AppConfig{});
}

TEST_F(ConfigStore, PathFailures) {
    // With neither variable set there is no folder to resolve; the error text is "unknown path".
    mv::platform::env_remove("XDG_CONFIG_HOME");
    mv::platform::env_remove("HOME");
    EXPECT_EQ(mv::config_file_path(kApp), std::unexpected<std::string>("unknown path"));
    EXPECT_EQ(mv::load_config(kApp).error(), "unknown path");

    std::ofstream(root_ / "plain-file") << "x";
    // XDG_CONFIG_HOME pointing at a plain file: creating the app folder under it fails with
    // ENOTDIR.
    mv::platform::env_set("XDG_CONFIG_HOME", (root_ / "plain-file").string());
    EXPECT_EQ(mv::save_config(kApp, AppConfig{}).error(), "Not a directory (os error 20)");
}

TEST_F(ConfigStore, GetConfigFormKeepsFieldOrderAndNulls) {
    // The compact form keeps declaration order and writes an absent optional as null rather than
    // leaving it out.
    EXPECT_EQ(mv::dump_compact(mv::to_json(record(1, "https://a", false, std::nullopt, "de"))),
              R"({"config_version":1,"server_url":"https://a","tls_strict":false,"discovered_via":null,"ui_lang":"de"})");
}

TEST(EnvServerUrl, TrimsAndDropsBlankValues) {
    mv::testing::EnvGuard env({"HALVORSYNC_SERVER_URL"});
    // Surrounding whitespace, ASCII or not, is trimmed. A value that is empty, blank or not valid
    // UTF-8 reads as absent, the same as an unset variable.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"\t  ", std::nullopt},
        {"\xE3\x80\x80\n", std::nullopt},
        {" https://panel.example \n", "https://panel.example"},
        {"\xC2\xA0" "http://10.0.0.5:21114\xE2\x80\xA8", "http://10.0.0.5:21114"},
        {"https://x\xFF", std::nullopt},  // not valid UTF-8: absent
    };
    for (const auto& [value, expected] : cases) {
        // set_or_remove removes the variable when given nullopt.
        mv::testing::set_or_remove("HALVORSYNC_SERVER_URL", value);
        EXPECT_EQ(mv::env_server_url(), expected) << value.value_or("<absent>");
    }
}

}  // namespace
