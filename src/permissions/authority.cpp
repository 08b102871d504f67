/*
 * Keeps the resolved command table behind a mutex and judges each page call against it. A matching
 * denied grant refuses the call; otherwise at least one matching allowed grant is needed.
 * Capabilities are resolved against the fixed manifests outside the lock and appended under it.
 * Grants registered under a holder name carry that holder's numeric id, so withdraw can erase them
 * together. matching_grants and allows share one walk and differ only in the visitor, which either
 * collects every match or stops at the first.
 */
#include "permissions/authority.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "permissions/resolve.hpp"
#include "support/url.hpp"

namespace mv::permissions {

namespace {

bool any_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
    for (const auto& glob : globs) {
        if (glob.matches(label)) return true;
    }
    return false;
}

bool grant_matches(const CommandGrant& grant, const Caller& caller,
                   const std::optional<url::Url>& remote_url) {
    // A local grant matches only local pages. A remote grant needs a remote caller whose parsed
    // URL its pattern matches.
    if (grant.context.is_local()) {
        if (!caller.local_page) return false;
    } else if (caller.local_page || !remote_url || !grant.context.remote->matches(*remote_url)) {
        return false;
    }
    // After the origin test, one matching webview glob or window glob is enough. A grant whose two
    // glob lists are both empty matches no caller.
    return any_matches(grant.webviews, caller.webview_label) ||
           any_matches(grant.windows, caller.window_label);
}

}  // namespace

PermissionAuthority::PermissionAuthority(PermissionManifests manifests,
                                         CommandPermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

Status PermissionAuthority::register_capability(const Capability& capability) {
    return append(capability, {});
}

Status PermissionAuthority::register_capability(const Capability& capability,
                                                std::string_view holder) {
    if (holder.empty()) return fail("a withdrawable grant needs the name of its holder");
    return append(capability, holder);
}

Status PermissionAuthority::append(const Capability& capability, std::string_view holder) {
    // The manifests never change, so resolving needs no lock; the append is
    // what a concurrent check must see whole.
    auto grants = resolve_capability(manifests_, capability);
    if (!grants) return std::unexpected(grants.error());
    std::lock_guard lock(mutex_);
    // Id 0 marks grants that last for the life of the process. Named holders get ids from 1
    // upward, and a name already listed reuses its id, so a second registration is withdrawn
    // together with the first.
    std::uint64_t id = 0;
    if (!holder.empty()) {
        auto known = std::ranges::find(holders_, holder, &Holder::first);
        if (known == holders_.end()) known = holders_.emplace(holders_.end(), holder, ++last_holder_id_);
        id = known->second;
    }
    // Allowed and denied grants are both stamped, so withdraw removes both kinds.
    for (auto& [key, grant] : grants->allowed) grant.holder = id;
    for (auto& [key, grant] : grants->denied) grant.holder = id;
    append_grants(table_, std::move(*grants));
    return {};
}

bool PermissionAuthority::withdraw(std::string_view holder) {
    std::lock_guard lock(mutex_);
    auto known = std::ranges::find(holders_, holder, &Holder::first);
    if (known == holders_.end()) return false;
    const std::uint64_t id = known->second;
    // The name leaves the list and its grants leave the table under one lock, so no check sees one
    // change without the other.
    holders_.erase(known);
    for (GrantMap* grants : {&table_.allowed, &table_.denied}) {
        for (auto entry = grants->begin(); entry != grants->end();) {
            std::erase_if(entry->second, [id](const CommandGrant& grant) { return grant.holder == id; });
            // A key left with no grants is erased, so a command granted only by the withdrawn
            // holder is refused again as unmatched. erase returns the next iterator, which keeps
            // the loop valid.
            entry = entry->second.empty() ? grants->erase(entry) : std::next(entry);
        }
    }
    return true;
}

std::vector<std::string> PermissionAuthority::holders() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, id] : holders_) names.push_back(name);
    return names;
}

template <typename Visit>
Status PermissionAuthority::walk_matching_grants(std::string_view key, const PreparedCaller& prepared,
                                                 Visit&& visit) const {
    const Caller& caller = prepared.caller;
    const std::optional<url::Url>& remote_url = prepared.remote_url;

    std::lock_guard lock(mutex_);
    // Without an application manifest the local pages would call native
    // commands untested; this application declares one.
    if (caller.local_page && !table_.has_app_manifest && !key.starts_with("plugin:")) return {};
    if (auto denied = table_.denied.find(key); denied != table_.denied.end()) {
        for (const auto& grant : denied->second) {
            if (grant_matches(grant, caller, remote_url)) return fail(not_allowed(key));
        }
    }
    // Example: with two matching allowed grants, matching_grants receives both, while allows stops
    // after the first. With no match, or no entry for the key, the call is refused.
    bool matched = false;
    if (auto allowed = table_.allowed.find(key); allowed != table_.allowed.end()) {
        for (const auto& grant : allowed->second) {
            if (!grant_matches(grant, caller, remote_url)) continue;
            matched = true;
            if (!visit(grant)) break;
        }
    }
    if (!matched) return fail(not_allowed(key));
    return {};
}

Result<std::vector<CommandGrant>> PermissionAuthority::matching_grants(
    std::string_view key, const Caller& caller) const {
    std::vector<CommandGrant> matches;
    // The collecting visitor always returns true, so every match is copied. The caller is prepared
    // here, so its URL is parsed on each call.
    Status walked = walk_matching_grants(key, prepare_caller(caller), [&matches](const CommandGrant& grant) {
        matches.push_back(grant);
        return true;
    });
    if (!walked) return fail(walked.error());
    return matches;
}

Status PermissionAuthority::allows(std::string_view key, const Caller& caller) const {
    return allows(key, prepare_caller(caller));
}

Status PermissionAuthority::allows(std::string_view key, const PreparedCaller& caller) const {
    // The visitor returns false at once, because only whether a match exists matters, and nothing
    // is copied.
    return walk_matching_grants(key, caller, [](const CommandGrant&) { return false; });
}

CommandPermissionTable PermissionAuthority::table() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller gets a consistent snapshot it can read
    // without the lock.
    return table_;
}

std::shared_ptr<PermissionAuthority> make_builtin_authority() {
    auto manifests = builtin_manifests();
    auto grants = resolve_capability(manifests, default_capability());
    // The default capability is part of the build, so a resolve failure prints the resolver's
    // message to stderr and aborts.
    if (!grants) {
        std::fprintf(stderr, "[permissions] %s\n", grants.error().c_str());
        std::abort();
    }
    CommandPermissionTable table;
    append_grants(table, std::move(*grants));
    return std::make_shared<PermissionAuthority>(std::move(manifests), std::move(table));
}

}  // namespace mv::permissions
