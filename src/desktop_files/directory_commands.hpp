#pragma once
// Folder listing, tree walking and folder creation.
#include <filesystem>
#include <string_view>
#include <vector>

#include "desktop_files/records.hpp"
#include "support/args.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// desktop_list_directory: the folder's entries, folders first, then by the
// lower-case form of the name (stable). Skips names that are not valid
// UTF-8, empty, or begin with ".".
Result<std::vector<DirectoryEntry>> list_directory(std::string_view path);

// desktop_walk_paths: the JSON text of the answer (tree_walk.hpp): one
// entry for a file; for a folder its own entry and then every entry below it.
Result<std::string> walk_paths(std::string_view path);

// desktop_mkdir_p: validate_target_path, then create_folder_tree.
Status make_directories(std::string_view path);

// Creates the folder and every missing parent; an existing folder (links
// followed) is no error, anything else in the way fails with the system
// error text. A root or empty path is never tried.
Status create_folder_tree(const std::filesystem::path& folder);

}  // namespace mv::desktop_files
