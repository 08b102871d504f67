// The permission manifests and the two capabilities, as built from permissions/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_names.hpp"
#include "permissions/capability.hpp"
#include "permissions/manifest.hpp"
#include "permissions/panel_grant.hpp"

namespace {

using namespace mv::permissions;

using mv::kCommandNames;

// The native commands in the order the default capability lists them.
const std::vector<std::string> kCapabilityCommands = {
    "get_client_info", "get_server_url", "set_server_url", "probe_server_url",
    "discover_servers", "get_config", "set_tls_strict", "set_ui_lang", "open_settings",
    "sign_out", "reset_client", "get_system_locale", "open_session", "close_current_window",
    "desktop_pick_files", "desktop_open_file", "desktop_read_file_chunk",
    "desktop_release_file_handles", "desktop_pick_folder", "desktop_list_directory",
    "desktop_save_download", "desktop_download_begin", "desktop_download_write",
    "desktop_download_finish", "desktop_download_abort", "desktop_mkdir_p",
    "desktop_walk_paths", "desktop_clipboard_sync", "desktop_clipboard_format_data",
    "desktop_clipboard_file_contents", "desktop_clipboard_clear",
    "desktop_clipboard_format_names", "desktop_clipboard_sync_paths",
    "desktop_clipboard_receive_begin", "desktop_clipboard_receive_write",
    "desktop_clipboard_receive_commit", "desktop_clipboard_receive_abort",
    "desktop_clipboard_lbutton_down", "desktop_clipboard_prepare_ole_drag",
    "desktop_clipboard_start_drag", "desktop_open_paths"};

std::string suffix(std::string command) {
    std::replace(command.begin(), command.end(), '_', '-');
    return command;
}

TEST(AppManifest, HoldsAnAllowAndADenyPermissionPerNativeCommand) {
    auto manifests = builtin_manifests();
    ASSERT_TRUE(manifests.contains(kAppManifestKey));
    const auto& app = manifests.at(std::string(kAppManifestKey));
    EXPECT_FALSE(app.default_set.has_value());
    EXPECT_TRUE(app.permission_sets.empty());
    ASSERT_EQ(kCommandNames.size(), 41u);
    EXPECT_EQ(app.permissions.size(), 82u);
    for (std::string_view name : kCommandNames) {
        const std::string command(name);
        const auto& allow = app.permissions.at("allow-" + suffix(command));
        EXPECT_EQ(allow.allowed, std::vector<std::string>{command});
        EXPECT_TRUE(allow.denied.empty());
        const auto& deny = app.permissions.at("deny-" + suffix(command));
        EXPECT_EQ(deny.denied, std::vector<std::string>{command});
        EXPECT_TRUE(deny.allowed.empty());
    }
    EXPECT_EQ(app.permissions.at("allow-desktop-mkdir-p").allowed,
              std::vector<std::string>{"desktop_mkdir_p"});
}

TEST(ShellManifests, OpenOurShellsCommandsUnderPluginKeys) {
    auto manifests = builtin_manifests();
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : manifests) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"__app__", "core", "core:event", "core:webview",
                                              "core:window", "shell"}));
    for (const auto& [key, manifest] : manifests) {
        if (key != kAppManifestKey) {
            EXPECT_TRUE(manifest.default_set.has_value()) << key;
        }
    }
    EXPECT_EQ(manifests.at("core").default_set->members,
              (std::vector<std::string>{"core:event:default", "core:window:default",
                                        "core:webview:default"}));
    EXPECT_EQ(manifests.at("shell").default_set->members,
              std::vector<std::string>{"allow-open"});
    EXPECT_EQ(command_key("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(command_key("shell", "open"), "plugin:shell|open");
    EXPECT_EQ(command_key(kAppManifestKey, "get_config"), "get_config");
}

std::vector<std::string> expected_capability_permissions() {
    std::vector<std::string> ids = {"core:default",
                                    "core:event:allow-listen",
                                    "core:window:allow-create",
                                    "core:window:allow-set-focus",
                                    "core:window:allow-close",
                                    "core:webview:allow-create-webview-window",
                                    "core:webview:allow-clear-all-browsing-data",
                                    "shell:allow-open"};
    for (const auto& command : kCapabilityCommands) ids.push_back("allow-" + suffix(command));
    return ids;
}

TEST(DefaultCapability, OpensEverythingToLocalPagesInEveryWindow) {
    ASSERT_TRUE(std::ranges::is_permutation(kCapabilityCommands, kCommandNames));
    auto capability = default_capability();
    EXPECT_EQ(capability.identifier, "default");
    EXPECT_TRUE(capability.local);
    EXPECT_EQ(capability.windows, std::vector<std::string>{"*"});
    EXPECT_TRUE(capability.webviews.empty());
    EXPECT_TRUE(capability.remote_urls.empty());
    EXPECT_FALSE(capability.platforms.has_value());
    EXPECT_EQ(capability.permissions.size(), 49u);
    EXPECT_EQ(capability.permissions, expected_capability_permissions());
}

TEST(PanelOperatorCapability, HasTheFieldsOfTheGrant) {
    auto capability = panel_operator_capability("https://panel.example");
    ASSERT_TRUE(capability.has_value());
    EXPECT_EQ(capability->identifier, "panel-operator");
    EXPECT_EQ(capability->description, "");
    EXPECT_TRUE(capability->local);
    EXPECT_EQ(capability->windows, (std::vector<std::string>{"main", "settings", "session-*"}));
    EXPECT_TRUE(capability->webviews.empty());
    EXPECT_FALSE(capability->platforms.has_value());
    EXPECT_EQ(capability->permissions, expected_capability_permissions());
    for (const auto& id : capability->permissions) EXPECT_FALSE(id.starts_with("deny-")) << id;
}

struct PatternCase {
    const char* address;
    const char* origin_pattern;  // nullptr: "Invalid server URL"
};

class PanelPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(PanelPatterns, AreTheOriginAndTheOriginWithAnyPath) {
    const auto& c = GetParam();
    auto capability = panel_operator_capability(c.address);
    if (c.origin_pattern == nullptr) {
        ASSERT_FALSE(capability.has_value());
        EXPECT_EQ(capability.error(), "Invalid server URL");
        return;
    }
    ASSERT_TRUE(capability.has_value()) << capability.error();
    EXPECT_EQ(capability->remote_urls, (std::vector<std::string>{
                                           c.origin_pattern, std::string(c.origin_pattern) + "/*"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PanelPatterns,
    testing::Values(PatternCase{"https://panel.example/", "https://panel.example"},
                    PatternCase{"https://panel.example///", "https://panel.example"},
                    PatternCase{"https://panel.example/remote/login?x=1#top",
                                "https://panel.example"},
                    PatternCase{"http://panel.example:8080", "http://panel.example:8080"},
                    PatternCase{"https://panel.example:443", "https://panel.example"},
                    PatternCase{"http://panel.example:80", "http://panel.example"},
                    PatternCase{"HTTPS://Panel.EXAMPLE", "https://panel.example"},
                    PatternCase{"https://op:secret@panel.example", "https://panel.example"},
                    PatternCase{"http://[fd00::1]:8080", "http://[fd00\\:\\:1]:8080"},
                    PatternCase{" https://panel.example/ ", "https://panel.example"},
                    PatternCase{"ftp://panel.example", "ftp://panel.example"},
                    PatternCase{"blob:https://panel.example/id", "https://panel.example"},
                    PatternCase{"", nullptr}, PatternCase{"/", nullptr},
                    PatternCase{"https://", nullptr}, PatternCase{"panel.example", nullptr},
                    PatternCase{"file:///C:/panel", nullptr},
                    PatternCase{"foo://panel.example", nullptr},
                    PatternCase{"blob:foo", nullptr}));

}  // namespace
