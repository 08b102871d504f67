/*
 * Screens the names in a received list before anything is created on disk, and orders them so that
 * shallower paths come first.
 */
#include "desktop_clipboard/receive_names.hpp"

#include <algorithm>

namespace mv::clipboard {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<std::string> plain_parts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("\\/", start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // Either separator splits the text; "a\.\b" gives a and b.
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::optional<ReceiveName> accept_relative_path(std::string_view parsed) {
    const std::size_t first = parsed.find_first_not_of("\\/");
    const std::string_view rest = first == std::string_view::npos ? std::string_view{} : parsed.substr(first);
    // Refuses ".." anywhere in the text, including inside a name such as "a..b".
    if (rest.empty() || rest.find("..") != std::string_view::npos) return std::nullopt;
    // Only an ASCII letter followed by a colon counts as a drive prefix here.
    if (rest.size() >= 2 && ascii_letter(rest[0]) && rest[1] == ':') return std::nullopt;
    ReceiveName name{std::string(rest), plain_parts(rest)};
    if (name.parts.empty()) return std::nullopt;
    return name;
}

bool relative_path_before(std::string_view a, std::string_view b) {
    const auto parts_a = std::count(a.begin(), a.end(), '\\');
    const auto parts_b = std::count(b.begin(), b.end(), '\\');
    // Depth is the number of backslashes, so "z" sorts before "a\b".
    if (parts_a != parts_b) return parts_a < parts_b;
    return a < b;
}

}  // namespace mv::clipboard
