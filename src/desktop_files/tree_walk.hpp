#pragma once
// The walk of a folder tree, written straight to the JSON text of the walk's
// answer: one object per entry with the keys path, relativePath, name, isDir,
// size and modifiedTime, in pre-order, each folder's entries by raw name
// bytes, with the listing's skips (names that are not UTF-8, empty, or begin
// with "."). Links are recorded, never entered.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// Reads one folder's entries (platform::read_directory, or a test's stand-in).
using FolderReader =
    std::function<Result<std::vector<platform::DirectoryItem>>(const std::filesystem::path& folder)>;

// Appends to out, for every entry below folder, "," and the entry's object,
// its relativePath taken from folder. Several folders are read at once (the
// reader must allow that), and what each gives is joined in walk order.
// Pending folders are kept on the heap, never on the thread's stack. Fails
// with the text of the first folder in walk order that cannot be read,
// whichever was read first; out is then incomplete.
Status append_walked_entries(std::string& out, const std::filesystem::path& folder,
                             const FolderReader& read = platform::read_directory);

// Appends one entry's object; the texts are written as JSON strings.
void append_walk_entry(std::string& out, std::string_view path, std::string_view relative_path, std::string_view name,
                       bool is_dir, std::uint64_t size, std::uint64_t modified_time);

}  // namespace mv::desktop_files
