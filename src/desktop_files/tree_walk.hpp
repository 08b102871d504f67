#pragma once
// The walk of a folder tree, written straight to the JSON text of the walk's
// answer: one object per entry with the keys path, relativePath, name, isDir,
// size and modifiedTime, in pre-order, each folder's entries by raw name
// bytes, with the listing's skips (names that are not UTF-8, empty, or begin
// with "."). Links are recorded, never entered.
#include <filesystem>
#include <string>

#include "desktop_files/folder_reader.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// Appends to out, for every entry below folder, "," and the entry's object,
// its relativePath taken from folder. Each folder is opened inside its
// parent, so the depth of the tree costs neither path lookups nor the
// system's path limit. Several folders are read at once, and what each
// gives is joined in walk order. Pending folders are kept on the heap, never
// on the thread's stack. Fails with the text of the first folder in walk
// order that cannot be opened or read, whichever was read first; out is then
// incomplete.
Status append_walked_entries(std::string& out, const std::filesystem::path& folder,
                             const FolderReader& reader = system_folder_reader());

// Appends one entry's object; the texts are written as JSON strings.
void append_walk_entry(std::string& out, std::string_view path, std::string_view relative_path, std::string_view name,
                       bool is_dir, std::uint64_t size, std::uint64_t modified_time);

}  // namespace mv::desktop_files
