#pragma once
// Why the configuration cannot be used, as one sentence for the operator's
// dialog: the path named once, in words rather than error numbers. Standard
// error keeps the reason as it is; these look at the file or folder again to
// put it in words.
#include <filesystem>
#include <string>
#include <string_view>

namespace mv::startup {

// The file at path cannot be read or used; reason is what the load (or the
// grant of its saved address) failed with.
std::string unusable_file_sentence(const std::filesystem::path& path, std::string_view reason);

// The configuration's folder cannot be created; reason is the system's text.
std::string folder_not_made_sentence(const std::filesystem::path& folder, std::string_view reason);

// The file could not be renamed beside itself; reason is the system's text.
std::string not_set_aside_sentence(const std::filesystem::path& path, std::string_view reason);

// A system error's text without its " (os error N)", its first letter in
// lower case: "Read-only file system (os error 30)" gives
// "read-only file system".
std::string system_words(std::string_view text);

}  // namespace mv::startup
