// The command permission table that the static capability resolves into.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "permissions/authority.hpp"
#include "permissions/capability.hpp"
#include "permissions/resolve.hpp"

namespace {

using namespace mv::permissions;

const std::vector<std::string> kShellKeys = {
    "plugin:event|emit",      "plugin:event|listen",
    "plugin:event|unlisten",  "plugin:shell|open",
    "plugin:webview|clear_all_browsing_data", "plugin:webview|create_webview_window",
    "plugin:window|close",    "plugin:window|create",
    "plugin:window|set_focus"};

std::vector<std::string> keys_of(const GrantMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : map) keys.push_back(key);
    return keys;
}

TEST(DefaultTable, HoldsTheNativeAndShellKeysInByteOrder) {
    auto table = make_builtin_authority()->table();
    auto keys = keys_of(table.allowed);
    EXPECT_EQ(keys.size(), 41u + kShellKeys.size());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.has_app_manifest);

    std::vector<std::string> shell;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(shell),
                 [](const std::string& k) { return k.starts_with("plugin:"); });
    EXPECT_EQ(shell, kShellKeys);

    // The "plugin:" keys sort between open_settings and probe_server_url.
    auto at = [&](const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_EQ(at("plugin:event|emit"), at("open_settings") + 1);
    EXPECT_EQ(at("plugin:window|set_focus") + 1, at("probe_server_url"));
    EXPECT_EQ(keys.front(), "close_current_window");
    EXPECT_EQ(keys.back(), "sign_out");
}

TEST(DefaultTable, GivesEachKeyOneLocalGrantForEveryWindow) {
    auto table = make_builtin_authority()->table();
    for (const auto& [key, grants] : table.allowed) {
        ASSERT_EQ(grants.size(), key == "plugin:event|listen" ? 2u : 1u) << key;
        for (const auto& grant : grants) {
            EXPECT_TRUE(grant.context.is_local()) << key;
            ASSERT_EQ(grant.windows.size(), 1u);
            EXPECT_EQ(grant.windows[0].text(), "*");
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope_id.has_value());
        }
    }
}

TEST(Resolve, RefusesUnknownAndMalformedReferences) {
    auto manifests = builtin_manifests();
    for (const char* reference :
         {"allow-get-confg", "core:window:allow-set-size", "nope:allow-x", "core::allow-x",
          ":allow-x", "shell:", "core:path:default", "shell:allow-execute"}) {
        Capability capability;
        capability.identifier = "probe";
        capability.local = true;
        capability.windows = {"*"};
        capability.permissions = {reference};
        EXPECT_FALSE(resolve_capability(manifests, capability).has_value()) << reference;
    }
}

TEST(Resolve, AddsLocalThenRemoteGrantsPerPattern) {
    Capability capability;
    capability.identifier = "probe";
    capability.local = true;
    capability.windows = {"main"};
    capability.remote_urls = {"https://a.example", "https://a.example/*"};
    capability.permissions = {"allow-get-config", "shell:default"};
    auto resolved = resolve_capability(builtin_manifests(), capability);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    ASSERT_EQ(resolved->allowed.size(), 6u);
    EXPECT_TRUE(resolved->denied.empty());
    EXPECT_EQ(resolved->allowed[0].first, "get_config");
    EXPECT_TRUE(resolved->allowed[0].second.context.is_local());
    EXPECT_EQ(resolved->allowed[1].second.context.remote->text(), "https://a.example");
    EXPECT_EQ(resolved->allowed[2].second.context.remote->text(), "https://a.example/*");
    EXPECT_EQ(resolved->allowed[3].first, "plugin:shell|open");
}

TEST(Resolve, RefusesAPatternThatDoesNotCompile) {
    Capability capability;
    capability.identifier = "probe";
    capability.remote_urls = {"http://[fd00::1]"};
    capability.permissions = {"allow-get-config"};
    EXPECT_FALSE(resolve_capability(builtin_manifests(), capability).has_value());
}

}  // namespace
