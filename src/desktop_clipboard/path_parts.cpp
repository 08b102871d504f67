/*
 * Splits a path into its root and its named components using std::filesystem, then builds
 * comparison keys and prefix tests on those parts.
 */
#include "desktop_clipboard/path_parts.hpp"

#include <filesystem>

namespace mv::clipboard {

PathParts split_path(std::string_view text) {
    const std::filesystem::path path{std::string(text)};
    PathParts parts;
    parts.root = path.root_name().string();
    if (path.has_root_directory()) parts.root += '/';
    for (const auto& element : path.relative_path()) {
        std::string name = element.string();
        // Skips the empty element that a trailing separator yields, and any "." element;
        // "/a//b/./c/" gives root "/" and names a, b, c.
        if (name.empty() || name == ".") continue;
        parts.names.push_back(std::move(name));
    }
    return parts;
}

std::string path_key(std::string_view text) {
    const PathParts parts = split_path(text);
    // Names never hold a NUL, so it cannot be confused with their content.
    std::string key = parts.root;
    for (const auto& name : parts.names) {
        key += '\0';
        key += name;
    }
    return key;
}

std::optional<std::vector<std::string>> names_below(const PathParts& base, const PathParts& path) {
    // A path equal to base, or on a different root, has no names below it.
    if (base.root != path.root || path.names.size() <= base.names.size()) return std::nullopt;
    for (std::size_t i = 0; i < base.names.size(); ++i)
        if (base.names[i] != path.names[i]) return std::nullopt;
    return std::vector<std::string>(path.names.begin() + static_cast<std::ptrdiff_t>(base.names.size()),
                                    path.names.end());
}

}  // namespace mv::clipboard
