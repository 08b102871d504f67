/*
 * Filters the page's path texts in two steps: drag_path_texts trims them and drops blank texts and
 * texts a system call could not take whole. existing_drag_paths then asks the file system about
 * each text that remains.
 */
#include "desktop_drag/existing_paths.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "support/unicode.hpp"

namespace mv::drag {

std::vector<std::string> drag_path_texts(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const std::string& text : paths) {
        const std::string_view trimmed = unicode::trim(text);
        // A NUL would cut the name short at the system call.
        if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) continue;
        kept.emplace_back(trimmed);
    }
    return kept;
}

std::vector<std::string> existing_drag_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (std::string& text : drag_path_texts(paths)) {
        std::error_code error;
        const auto status = std::filesystem::status(std::filesystem::path(text), error);
        // A status error, such as denied access, drops that one path instead of failing the list.
        if (!error && std::filesystem::exists(status)) kept.push_back(std::move(text));
    }
    return kept;
}

}  // namespace mv::drag
