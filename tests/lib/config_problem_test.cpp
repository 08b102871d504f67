/*
 * Checks the sentences shown at startup when the configuration file or its folder cannot be used.
 * For each case a real object is made at the path inside a fresh temporary folder and paired with
 * the reason text the load reported; the sentence draws on both, names the path once and says what
 * stands there. system_words turns a system error text into lower-case words without the trailing
 * error number, and the folder and set-aside sentences build on it.
 */
#include "lib/config_problem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "lib/app_fixture.hpp"

namespace mv::startup {
namespace {

namespace fs = std::filesystem;

class ConfigProblem : public ::testing::Test {
protected:
    // Removes the temporary folder and everything made in it when each test's fixture is
    // destroyed.
    ~ConfigProblem() override { fs::remove_all(root_); }
    fs::path root_ = test::make_temp_dir("mv-config-problem");
};

TEST_F(ConfigProblem, NamesTheFileOnceInWords) {
    const fs::path path = root_ / "config.json";
    const std::string name = path.string();
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;  // as the load reported it
        std::string sentence;
    };
    // The sentence draws on both inputs: the named-pipe case takes "named pipe" from what stands
    // at the path, while the unreadable case, an ordinary readable file, takes "permission denied"
    // from the reason alone.
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(path); }, "Is a directory (os error 21)",
         name + " is a folder, not a file."},
        {"a named pipe", [&] { ::mkfifo(path.c_str(), 0600); },
         "the configuration file " + name + " is not a regular file and is not read",
         name + " is a named pipe, not a file."},
        {"over 1 MiB", [&] { test::write_file(path, std::string(1024 * 1024 + 1, ' ')); },
         "the configuration file " + name + " is larger than 1 MiB and is not read",
         name + " is larger than 1 MiB, far more than a configuration holds."},
        {"cut short", [&] { test::write_file(path, "{\"server_url\":"); },
         "EOF while parsing a value at line 1 column 14",
         name + " cannot be read as the client's configuration: EOF while parsing a value at line 1 column 14."},
        {"no address", [&] { test::write_file(path, "{\"server_url\":\"x\"}"); }, "Invalid server URL",
         "The panel address saved in " + name + " is not a web address."},
        {"not UTF-8", [&] { test::write_file(path, "\xff"); }, "stream did not contain valid UTF-8",
         name + " is not text: it is not valid UTF-8."},
        {"not readable", [&] { test::write_file(path, "{}"); }, "Permission denied (os error 13)",
         name + " cannot be read: permission denied."},
    };
    for (const Case& c : cases) {
        // Clears whatever the previous case left at the path, because create_directory and mkfifo
        // fail when something already stands there.
        fs::remove_all(path);
        c.make();
        EXPECT_EQ(unusable_file_sentence(path, c.reason), c.sentence) << c.what;
    }
}

TEST_F(ConfigProblem, SaysWhatStandsInTheFoldersWay) {
    test::write_file(root_ / "file", "x");
    fs::create_directory(root_ / "plain");
    struct Case {
        fs::path folder;
        std::string reason;
        std::string sentence;
    };
    // When a parent on the way is a file, the sentence names that file; when the folder itself is
    // a file, it says so directly; otherwise the system words follow a colon.
    const Case cases[] = {
        {root_ / "file" / "a" / "app", "Not a directory (os error 20)",
         "The configuration's folder " + (root_ / "file" / "a" / "app").string() + " cannot be created, as " +
             (root_ / "file").string() + " is a file, not a folder."},
        {root_ / "file", "Not a directory (os error 20)",
         "The configuration's folder " + (root_ / "file").string() + " is a file, not a folder."},
        {root_ / "plain" / "app", "Read-only file system (os error 30)",
         "The configuration's folder " + (root_ / "plain" / "app").string() +
             " cannot be created: read-only file system."},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_not_made_sentence(c.folder, c.reason), c.sentence) << c.folder;
}

TEST(SystemWords, DropTheErrorNumber) {
    EXPECT_EQ(system_words("Read-only file system (os error 30)"), "read-only file system");
    EXPECT_EQ(system_words("File exists (os error 17)"), "file exists");
    // Text without the "(os error N)" suffix is kept as it is, capitals included, and an empty
    // text stays empty.
    EXPECT_EQ(system_words("EOF while parsing"), "EOF while parsing");
    EXPECT_EQ(system_words(""), "");
    EXPECT_EQ(not_set_aside_sentence("/x/config.json", "File exists (os error 17)"),
              "/x/config.json cannot be set aside: file exists.");
}

}  // namespace
}  // namespace mv::startup
