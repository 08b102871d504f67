/*
 * Turns page texts into paths. Both entry points first pass the text through checked_text. After
 * that, resolve_input_path asks the file system for the canonical path, while validate_target_path
 * only rejects ".." components and keeps the text as given. file_modified_secs reads a write time
 * with links followed.
 */
#include "desktop_files/input_paths.hpp"

#include <system_error>

#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"
#include "platform/system_error.hpp"

namespace mv::desktop_files {
namespace {

namespace fs = std::filesystem;

Result<std::string_view> checked_text(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return fail("Path is required");
    if (text.find('\0') != std::string_view::npos) return fail("Invalid path");
    return text;
}

bool has_parent_component(std::string_view text) {
    std::size_t start = 0;
    // Using <= also checks the piece after the last separator, even when it is empty; "a/../b"
    // splits into "a", "..", "b" and answers true at the second.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<fs::path> resolve_input_path(std::string_view text) {
    auto checked = checked_text(text);
    if (!checked) return fail(std::move(checked.error()));
    std::error_code error;
    // fs::canonical fails for a path that does not exist, so a missing file answers the system
    // error text.
    fs::path canonical = fs::canonical(fs::path(std::string(*checked)), error);
    if (error) return fail(platform::system_error_text(error));
    return canonical;
}

Result<fs::path> validate_target_path(std::string_view text) {
    auto checked = checked_text(text);
    if (!checked) return fail(std::move(checked.error()));
    if (has_parent_component(*checked)) return fail("Invalid path");
    return fs::path(std::string(*checked));
}

std::uint64_t file_modified_secs(const fs::path& path) {
    auto facts = platform::file_facts(path, /*follow_links=*/true);
    // A negative time lies before 1970 and is answered as 0.
    if (!facts || facts->modified_secs < 0) return 0;
    return static_cast<std::uint64_t>(facts->modified_secs);
}

}  // namespace mv::desktop_files
