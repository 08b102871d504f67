#pragma once
// How a walk reaches and reads folders: each folder is opened inside the
// folder that holds it, by name, so that the cost of reaching a folder does
// not grow with its depth and no path of the tree need fit the system's
// path limit. The file system's reader, or a test's stand-in.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// A folder the reader has opened; what it holds is the reader's own.
class OpenFolder {
public:
    virtual ~OpenFolder() = default;
};

// Every member may be called from several threads at once.
class FolderReader {
public:
    virtual ~FolderReader() = default;
    // Opens the walked folder by its path.
    virtual Result<std::unique_ptr<OpenFolder>> open(const std::filesystem::path& folder) const = 0;
    // Opens the folder named name inside parent, never through a link.
    virtual Result<std::unique_ptr<OpenFolder>> open_in(const OpenFolder& parent, const std::string& name) const = 0;
    // Every entry of the folder, as platform::read_directory gives them.
    virtual Result<std::vector<platform::DirectoryItem>> read(const OpenFolder& folder) const = 0;
    // The modifiedTime an entry of the folder carries (a link's is its
    // target's, 0 when that cannot be read).
    virtual std::uint64_t modified_secs(const OpenFolder& folder, const platform::DirectoryItem& item) const = 0;
};

// The file system's own folders.
const FolderReader& system_folder_reader();

}  // namespace mv::desktop_files
