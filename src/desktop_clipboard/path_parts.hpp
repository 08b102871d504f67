#pragma once
// Paths compared component by component, as the clipboard's duplicate tests
// and relative names need: the system's separators are equivalent ("\" and
// "/" on Windows, "/" elsewhere), doubled separators, "." components and a
// trailing separator make no difference, letter case does.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::clipboard {

struct PathParts {
    std::string root;                // root name and root folder ("/", "C:/"); empty when relative
    std::vector<std::string> names;  // the named components, in order

    bool operator==(const PathParts&) const = default;
};

PathParts split_path(std::string_view text);

// One text per distinct path: equal keys mean equal paths by the rules above.
std::string path_key(std::string_view text);

// The names of path below base, when base's root and names are a proper
// prefix of path's; nothing otherwise.
std::optional<std::vector<std::string>> names_below(const PathParts& base, const PathParts& path);

}  // namespace mv::clipboard
