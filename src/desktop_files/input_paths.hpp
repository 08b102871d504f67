#pragma once
// Paths that pages name: ones to read (made canonical) and ones to write to
// (checked, kept as given); and the last-write time every record carries.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace mv::desktop_files {

// Trims the text; "Path is required" when nothing is left, "Invalid path"
// for a NUL; otherwise the canonical path (links resolved, absolute) of an
// existing file or folder, or the system error text.
Result<std::filesystem::path> resolve_input_path(std::string_view text);

// Trims the text; "Path is required" when nothing is left, "Invalid path"
// for a NUL or a ".." component ("/" and "\" both separate); otherwise the
// trimmed path unchanged (relative paths allowed, nothing resolved).
Result<std::filesystem::path> validate_target_path(std::string_view text);

// The last write, links followed, in whole seconds since 1970; 0 when it
// cannot be read or lies before 1970.
std::uint64_t file_modified_secs(const std::filesystem::path& path);

}  // namespace mv::desktop_files
