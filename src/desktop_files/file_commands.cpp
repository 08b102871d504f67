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

Result<std::size_t> read_file_chunk_into(const DesktopFileStore& store, std::string_view handle,
                                         std::uint64_t offset, std::uint32_t length, std::span<std::uint8_t> out) {
    const std::size_t count = std::min(length, kMaxChunkBytes);
    auto path = store.find(handle);
    if (!path) return fail("Unknown file handle");
    auto file = platform::open_for_reading(*path);
    if (!file) return fail(std::move(file.error()));
    if (auto sought = file->seek(offset); !sought) return fail(std::move(sought.error()));
    return file->read_some(out.first(std::min(count, out.size())));
}

Result<std::vector<std::uint8_t>> read_file_chunk_bytes(const DesktopFileStore& store, std::string_view handle,
                                                        std::uint64_t offset, std::uint32_t length) {
    std::vector<std::uint8_t> buffer(std::min(length, kMaxChunkBytes));
    auto got = read_file_chunk_into(store, handle, offset, length, buffer);
    if (!got) return fail(std::move(got.error()));
    buffer.resize(*got);
    return buffer;
}

Result<std::string> read_file_chunk(const DesktopFileStore& store, std::string_view handle,
                                    std::uint64_t offset, std::uint32_t length) {
    auto bytes = read_file_chunk_bytes(store, handle, offset, length);
    if (!bytes) return fail(std::move(bytes.error()));
    return base64::encode(*bytes);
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
