#include "permissions/resolve.hpp"

#include <memory>

namespace mv::permissions {

namespace {

// Deeper nesting than this can only be a set that contains itself.
constexpr int kMaxSetDepth = 8;

struct ResolvedPermission {
    std::string manifest_key;
    const CommandPermission* permission;
};

Status collect(const PermissionManifests& manifests, std::string_view reference,
               std::string_view owner, int depth, std::vector<ResolvedPermission>& out) {
    if (depth > kMaxSetDepth) {
        return fail("permission set " + std::string(reference) + " contains itself");
    }
    std::string_view manifest_key = owner;
    std::string_view name = reference;
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
        manifest_key = reference.substr(0, colon);
        name = reference.substr(colon + 1);
        if (manifest_key.empty() || manifest_key.starts_with(':') ||
            manifest_key.ends_with(':')) {
            return fail("malformed permission identifier " + std::string(reference));
        }
    }
    if (name.empty()) return fail("malformed permission identifier " + std::string(reference));

    auto manifest = manifests.find(manifest_key);
    if (manifest == manifests.end()) {
        return fail("unknown permission manifest in " + std::string(reference));
    }
    const PermissionManifest& m = manifest->second;
    const PermissionSet* set = nullptr;
    if (name == "default") {
        if (!m.default_set) return fail("no default permission set for " + std::string(reference));
        set = &*m.default_set;
    } else if (auto found = m.permissions.find(name); found != m.permissions.end()) {
        out.push_back({std::string(manifest_key), &found->second});
        return {};
    } else if (auto named = m.permission_sets.find(name); named != m.permission_sets.end()) {
        set = &named->second;
    } else {
        return fail("unknown permission " + std::string(reference));
    }
    for (const auto& member : set->members) {
        if (auto status = collect(manifests, member, manifest_key, depth + 1, out); !status) {
            return status;
        }
    }
    return {};
}

std::vector<LabelGlob> globs(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

}  // namespace

Result<ResolvedGrants> resolve_capability(const PermissionManifests& manifests,
                                          const Capability& capability) {
    if (capability.platforms) {
        return fail("capability " + capability.identifier + ": platform limits are not supported");
    }
    std::vector<std::shared_ptr<const url::UrlPattern>> patterns;
    for (const auto& text : capability.remote_urls) {
        auto pattern = url::UrlPattern::compile(text);
        if (!pattern) return fail("invalid URL pattern " + text + ": " + pattern.error());
        patterns.push_back(std::make_shared<const url::UrlPattern>(std::move(*pattern)));
    }

    std::vector<ResolvedPermission> permissions;
    for (const auto& reference : capability.permissions) {
        if (auto status = collect(manifests, reference, kAppManifestKey, 0, permissions); !status) {
            return fail("capability " + capability.identifier + ": " + status.error());
        }
    }

    CommandGrant prototype;
    prototype.windows = globs(capability.windows);
    prototype.webviews = globs(capability.webviews);

    ResolvedGrants resolved;
    auto add = [&](auto& list, const std::string& key) {
        if (capability.local) list.emplace_back(key, prototype);
        for (const auto& pattern : patterns) {
            CommandGrant grant = prototype;
            grant.context.remote = pattern;
            list.emplace_back(key, std::move(grant));
        }
    };
    for (const auto& [manifest_key, permission] : permissions) {
        for (const auto& command : permission->allowed) {
            add(resolved.allowed, command_key(manifest_key, command));
        }
        for (const auto& command : permission->denied) {
            add(resolved.denied, command_key(manifest_key, command));
        }
    }
    return resolved;
}

void append_grants(CommandPermissionTable& table, ResolvedGrants grants) {
    for (auto& [key, grant] : grants.denied) table.denied[key].push_back(std::move(grant));
    for (auto& [key, grant] : grants.allowed) table.allowed[key].push_back(std::move(grant));
}

}  // namespace mv::permissions
