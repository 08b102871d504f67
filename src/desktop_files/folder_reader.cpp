/*
 * Connects FolderReader to the platform's directory calls. SystemFolder wraps an opened
 * platform::Directory. Each reader method casts the OpenFolder it receives back to SystemFolder to
 * reach that directory, so a folder passed in must have come from this reader's open or open_in.
 * Both open methods pass their platform result through held, which forwards an error unchanged.
 * One reader, built on first use, serves the whole program through system_folder_reader.
 */
#include "desktop_files/folder_reader.hpp"

namespace mv::desktop_files {
namespace {

struct SystemFolder final : OpenFolder {
    explicit SystemFolder(platform::Directory opened) : directory(std::move(opened)) {}
    platform::Directory directory;
};

// Precondition: folder was made by held, since the cast is not checked.
const platform::Directory& directory_of(const OpenFolder& folder) {
    return static_cast<const SystemFolder&>(folder).directory;
}

Result<std::unique_ptr<OpenFolder>> held(Result<platform::Directory> opened) {
    if (!opened) return fail(std::move(opened.error()));
    return std::make_unique<SystemFolder>(std::move(*opened));
}

class SystemFolderReader final : public FolderReader {
public:
    Result<std::unique_ptr<OpenFolder>> open(const std::filesystem::path& folder) const override {
        return held(platform::open_directory(folder));
    }
    Result<std::unique_ptr<OpenFolder>> open_in(const OpenFolder& parent, const std::string& name) const override {
        return held(platform::open_directory_in(directory_of(parent), name));
    }
    Result<std::vector<platform::DirectoryItem>> read(const OpenFolder& folder) const override {
        return platform::read_directory(directory_of(folder));
    }
    // The listing's own query answers, except for a link (its target's time)
    // and an entry gone before it was queried.
    std::uint64_t modified_secs(const OpenFolder& folder, const platform::DirectoryItem& item) const override {
        std::int64_t secs = 0;
        // A link's listing time is the link's own, so links, and entries the listing gave no time
        // for, are queried again with links followed.
        if (item.kind != platform::FileKind::Symlink && item.modified_secs) {
            secs = *item.modified_secs;
        } else if (auto facts = platform::file_facts_in(directory_of(folder), item.name, /*follow_links=*/true)) {
            secs = facts->modified_secs;
        }
        // Times before 1970 come back negative and are clamped, so -5 gives 0; a failed query also
        // leaves 0.
        return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    }
};

}  // namespace

const FolderReader& system_folder_reader() {
    // A function-local static is built once, even when the first calls come from several threads.
    static const SystemFolderReader reader;
    return reader;
}

}  // namespace mv::desktop_files
