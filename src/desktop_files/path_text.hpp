#pragma once
// How paths and names become text for pages, and how page texts become paths.
#include <filesystem>
#include <string>
#include <string_view>

namespace mv::desktop_files {

// The path as UTF-8 text, every invalid byte sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The last component of the path when it is valid UTF-8, else the empty text.
// A root (or a path without a last component) has the empty name.
std::string strict_name(const std::filesystem::path& path);

// Page text trimmed of Unicode White_Space at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace mv::desktop_files
