#pragma once
// The file names of downloads: a page's suggested name reduced to a safe last
// component, and the extension rule applied to a path chosen in a dialog.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv::desktop_files {

inline constexpr std::string_view kDefaultDownloadName = "download.bin";

// The trimmed text's last component, "\" and "/" both separating, a drive
// ("C:") or server-and-share prefix and "." components left out; "download.bin"
// when there is none, it is "..", or it holds a NUL.
std::string sanitize_download_name(std::string_view name);

// The text after the last "." of a name when that "." is not its first
// character (possibly empty); nothing for "..", ".profile" or "README".
std::optional<std::string> name_extension(std::string_view name);

// A dialog's chosen path with the name's extension appended when the chosen
// file name has no extension of its own and the name's is not empty.
std::filesystem::path with_default_extension(const std::filesystem::path& chosen, std::string_view name);

}  // namespace mv::desktop_files
