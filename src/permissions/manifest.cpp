#include "permissions/manifest.hpp"

#include "permissions/generated_data.hpp"

namespace mv::permissions {

PermissionManifests builtin_manifests() {
    PermissionManifests manifests;
    for (auto key : data::kManifestKeys) manifests.emplace(std::string(key), PermissionManifest{});
    for (auto key : data::kManifestsWithDefaultSet) {
        manifests[std::string(key)].default_set = PermissionSet{"default", "", {}};
    }
    for (const auto& record : data::kPermissions) {
        CommandPermission permission{std::string(record.identifier), {}, {}};
        if (!record.allowed.empty()) permission.allowed.emplace_back(record.allowed);
        if (!record.denied.empty()) permission.denied.emplace_back(record.denied);
        manifests[std::string(record.manifest)].permissions.emplace(permission.identifier,
                                                                    std::move(permission));
    }
    for (const auto& record : data::kDefaultSetMembers) {
        manifests[std::string(record.manifest)].default_set->members.emplace_back(record.member);
    }
    return manifests;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) return std::string(command);
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    std::string key = "plugin:";
    key += plugin;
    key += '|';
    key += command;
    return key;
}

}  // namespace mv::permissions
