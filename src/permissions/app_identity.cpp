/*
 * Parses semantic version text and copies the build's manifest record into the manifest and
 * package types the shell is given. Parsing takes off the build metadata first, then the
 * pre-release, then reads three numbers separated by dots.
 */
#include "permissions/app_identity.hpp"

#include <charconv>

#include "permissions/generated_data.hpp"

namespace mv::permissions {

namespace {

Result<std::uint64_t> parse_number(std::string_view text) {
    // Empty parts and leading zeros are refused: "0" passes, "01" fails.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return fail("invalid version number");
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Every character must be consumed, so "1a" fails. A value too large for 64 bits also fails
    // here.
    if (error != std::errc() || end != text.data() + text.size()) {
        return fail("invalid version number");
    }
    return value;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    // The '+' is searched for before the '-', so a hyphen inside build metadata stays there:
    // "1.2.3-rc+b-1" gives pre_release "rc" and build "b-1".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        if (version.build.empty()) return fail("empty build metadata");
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        if (version.pre_release.empty()) return fail("empty pre-release");
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return fail("expected MAJOR.MINOR.PATCH");
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::unexpected(number.error());
        *parts[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

AppManifest app_manifest() {
    const auto& record = data::kAppManifest;
    AppManifest manifest;
    manifest.product_name = record.product_name;
    manifest.version = record.version;
    manifest.identifier = record.identifier;
    manifest.frontend_dist = record.frontend_dist;
    manifest.bundle_icons = data::to_strings(record.bundle_icons);
    manifest.capabilities = data::to_strings(record.capabilities);
    return manifest;
}

PackageInfo package_info() {
    const auto& record = data::kAppManifest;
    PackageInfo info;
    info.name = record.package_display_name;
    // The version text is checked when the program is built; it parses.
    info.version = SemanticVersion::parse(record.version).value_or(SemanticVersion{});
    info.authors = record.authors;
    info.description = record.description;
    info.package_name = record.package_name;
    return info;
}

}  // namespace mv::permissions
