#pragma once
// The texts in which desktops on X11 and Wayland carry lists of files on the
// clipboard and in drags:
// - "x-special/gnome-copied-files": "copy" (or "cut"), then one file URI per
//   line, "\n" separated;
// - "text/uri-list" (RFC 2483): one URI per line, each ended by CRLF, "#"
//   lines are comments.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace mv::platform {

inline constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
inline constexpr const char* kUriList = "text/uri-list";

// The local paths of a list in either form (other URIs are skipped).
std::vector<std::string> paths_from_gnome_copied_files(std::string_view text);
std::vector<std::string> paths_from_uri_list(std::string_view text);

// A list of ours in both forms.
struct FileListTexts {
    std::string gnome_text;
    std::string uri_list_text;
};

// Fails for an empty list and for a path that has no file URI. File URIs
// need absolute paths: a relative one is taken from the process's working
// folder, as the file system takes it.
Result<FileListTexts> make_file_list_texts(const std::vector<std::string>& paths);

}  // namespace mv::platform
