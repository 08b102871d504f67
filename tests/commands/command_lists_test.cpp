// Every list of command names agrees with the one table of them: the
// native commands (kCommandNames) and the shell's own (kShellCommandNames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_names.hpp"
#include "commands/command_table.hpp"
#include "desktop_clipboard/fake_clipboard.hpp"
#include "desktop_clipboard/routes.hpp"
#include "desktop_drag/fake_drag_source.hpp"
#include "desktop_drag/routes.hpp"
#include "desktop_files/fake_dialogs.hpp"
#include "desktop_files/routes.hpp"
#include "discovery/routes.hpp"
#include "lib/app_fixture.hpp"
#include "lib/app_routes.hpp"
#include "permissions/authority.hpp"
#include "server_probe/routes.hpp"
#include "shell/gtk/byte_write_commands.hpp"
#include "shell/gtk/rights_keys.hpp"

namespace mv {
namespace {

// The bridge hands the bytes of a write to these commands as they are.
static_assert(std::ranges::all_of(shell::gtk::kByteWriteCommands, is_command),
              "a byte-carrying command of the bridge is not a native command");
// The shell grants the engine's downloads and script's clipboard by the
// rights of these.
static_assert(is_command(shell::gtk::kSaveKey) && is_command(shell::gtk::kClipboardKey),
              "the shell asks for the rights of a command that is not a native command");

class CommandLists : public test::AppFixture {
protected:
    testing::FakeClipboard clipboard_;
    testing::FakeDragSource drag_;
    testing::FakeDialogs dialogs_;
    DesktopFileStore files_;
    DesktopDownloadStore downloads_;
};

// The routes the program adds (main.cpp), one for each name and no more.
TEST_F(CommandLists, EveryComponentRoutesExactlyTheTablesNames) {
    add_probe_routes(table_, probe_route_context(app_));
    add_discovery_routes(table_);
    add_desktop_files_routes(table_, files_, downloads_, dialogs_);
    add_clipboard_routes(table_, clipboard_);
    add_drag_routes(table_, drag_);
    for (std::string_view name : kCommandNames) {
        EXPECT_NE(table_.find(name), nullptr) << name << " has no route";
    }
    EXPECT_EQ(table_.size(), kCommandNames.size()) << "a route is not in the table of names";
}

// The permission manifests name exactly the commands of the table.
TEST(CommandKeys, ThePermissionTableHoldsTheTablesCommands) {
    std::vector<std::string> native;
    std::vector<std::string> shell;
    for (const auto& [key, grants] : permissions::make_builtin_authority()->table().allowed) {
        (key.starts_with("plugin:") ? shell : native).push_back(key);
    }
    EXPECT_TRUE(std::ranges::is_permutation(native, kCommandNames));
    EXPECT_TRUE(std::ranges::is_permutation(shell, kShellCommandNames));
}

// Every "plugin:" key the bridge script calls is one of the shell's commands.
TEST(CommandKeys, TheBridgeScriptCallsOnlyTheShellsCommands) {
    const char* root = std::getenv("MV_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::ifstream file(std::string(root) + "/scripts/bridge.js");
    ASSERT_TRUE(file);
    const std::string script(std::istreambuf_iterator<char>(file), {});
    const std::regex quoted_key("'(plugin:[^']*)'");
    int keys = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), quoted_key); it != std::sregex_iterator();
         ++it, ++keys) {
        EXPECT_TRUE(is_shell_command((*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_GT(keys, 0);
}

}  // namespace
}  // namespace mv
