#include "desktop_files/file_commands.hpp"

#include <algorithm>

#include "desktop_files/diagnostics.hpp"
#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"
#include "support/base64.hpp"

namespace mv::desktop_files {

namespace fs = std::filesystem;

Result<FileEntry> register_file(DesktopFileStore& store, fs::path path) {
    auto facts = platform::file_facts(path, /*follow_links=*/true);
    if (!facts || facts->kind != platform::FileKind::Regular) return fail("Not a file");
    FileEntry entry;
    entry.name = strict_name(path);
    entry.size = facts->size;
    entry.modified_time = facts->modified_secs < 0 ? 0 : static_cast<std::uint64_t>(facts->modified_secs);
    entry.path = path_text(path);
    entry.handle = store.insert(std::move(path));
    return entry;
}

Result<std::string> read_file_chunk(const DesktopFileStore& store, std::string_view handle,
                                    std::uint64_t offset, std::uint32_t length) {
    const std::size_t count = std::min(length, kMaxChunkBytes);
    auto path = store.find(handle);
    if (!path) return fail("Unknown file handle");
    auto file = platform::open_for_reading(*path);
    if (!file) return fail(std::move(file.error()));
    if (auto sought = file->seek(offset); !sought) return fail(std::move(sought.error()));
    std::vector<std::uint8_t> buffer(count);
    auto got = file->read_some(buffer);
    if (!got) return fail(std::move(got.error()));
    buffer.resize(*got);
    return base64::encode(buffer);
}

Result<FileEntry> open_file(DesktopFileStore& store, std::string_view path) {
    auto resolved = resolve_input_path(path);
    if (!resolved) return fail(std::move(resolved.error()));
    return register_file(store, std::move(*resolved));
}

std::vector<FileEntry> open_paths(DesktopFileStore& store, const std::vector<std::string>& paths) {
    std::vector<FileEntry> entries;
    for (const auto& path : paths) {
        if (trimmed(path).empty()) continue;
        auto entry = open_file(store, path);
        if (entry) {
            entries.push_back(std::move(*entry));
        } else {
            log_line("open path skip: " + entry.error());
        }
    }
    return entries;
}

void release_file_handles(DesktopFileStore& store, const std::vector<std::string>& handles) {
    store.remove(handles);
}

}  // namespace mv::desktop_files
