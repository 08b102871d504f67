#pragma once
// The names of received items: which are accepted, where they go below the
// receive folder, and in which order the tree is created.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::clipboard {

struct ReceiveName {
    std::string relative_path;       // leading separators removed, "\" separated
    std::vector<std::string> parts;  // its plain components ("" and "." dropped)
};

// Accepts a parsed name ("/" already turned into "\") when it is a relative
// path of plain names: leading separators are removed; refused when nothing
// remains, when it holds ".." anywhere, when it starts with a drive prefix
// ("C:"), or when it names no component at all (only "." parts).
std::optional<ReceiveName> accept_relative_path(std::string_view parsed);

// Strict ordering used to create the tree: fewer "\"-separated parts (empty
// ones counted) first, then byte order, a prefix before the longer text.
bool relative_path_before(std::string_view a, std::string_view b);

}  // namespace mv::clipboard
