// Every list of native command names agrees with kCommandNames, the one
// table of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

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
#include "server_probe/routes.hpp"
#include "shell/gtk/byte_write_commands.hpp"

namespace mv {
namespace {

// The bridge hands the bytes of a write to these commands as they are.
static_assert(std::ranges::all_of(shell::gtk::kByteWriteCommands, is_command),
              "a byte-carrying command of the bridge is not a native command");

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

}  // namespace
}  // namespace mv
