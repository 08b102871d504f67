#include "desktop_files/file_commands.hpp"

#include <algorithm>
#include <memory>

#include "desktop_files/diagnostics.hpp"
#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"
#include "platform/runtime.hpp"
#include "platform/system_error.hpp"
#include "support/base64.hpp"

namespace mv::desktop_files {

namespace fs = std::filesystem;

Result<FileEntry> register_file(DesktopFileStore& store, fs::path path, std::string owner) {
    auto facts = platform::file_facts(path, /*follow_links=*/true);
    // A file system that could not answer is no answer that the path is
    // not a file.
    if (!facts && platform::is_storage_failure(facts.error())) return fail(std::move(facts.error()));
    if (!facts || facts->kind != platform::FileKind::Regular) return fail("Not a file");
    FileEntry entry;
    entry.name = strict_name(path);
    entry.size = facts->size;
    entry.modified_time = facts->modified_secs < 0 ? 0 : static_cast<std::uint64_t>(facts->modified_secs);
    entry.path = path_text(path);
    auto handle = store.insert(std::move(path), std::move(owner));
    if (!handle) return fail(std::string(kOwnerEnded));
    entry.handle = std::move(*handle);
    return entry;
}

namespace {

// Closes a kept file on the file pool, whichever thread lets go of it last:
// a close can wait on the file's file system.
void close_elsewhere(const KeptFile* file) {
    runtime::spawn_file_job([file] { delete file; });
}

// The open file a read of the handle's path uses. The file kept from an
// earlier read serves while the path still names that same file; once the
// path is gone the read fails with the system's text, and once it names
// another file (replaced, say by a save that renames over it) that file is
// opened instead, as a fresh open by path would.
Result<std::shared_ptr<const KeptFile>> file_for_reading(const DesktopFileStore& store, std::string_view handle) {
    auto found = store.find_for_reading(handle);
    if (!found) return fail("Unknown file handle");
    auto now = platform::file_facts(found->path, /*follow_links=*/true);
    if (!now) return fail(std::move(now.error()));
    if (found->file && now->identity == found->file->identity) return std::move(found->file);
    auto opened = platform::open_for_reading(found->path);
    if (!opened) return fail(std::move(opened.error()));
    auto facts = opened->facts();
    if (!facts) return fail(std::move(facts.error()));
    std::shared_ptr<const KeptFile> file(new KeptFile{std::move(*opened), facts->identity}, close_elsewhere);
    store.keep_open(handle, file);
    return file;
}

// The Base64 answer's read buffer, one per thread, made once and never
// zero-filled.
std::span<std::uint8_t> chunk_buffer() {
    thread_local const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxChunkBytes);
    return {buffer.get(), kMaxChunkBytes};
}

}  // namespace

Result<std::size_t> read_file_chunk_into(const DesktopFileStore& store, std::string_view handle,
                                         std::uint64_t offset, std::uint32_t length, std::span<std::uint8_t> out) {
    const std::size_t count = std::min<std::size_t>({length, kMaxChunkBytes, out.size()});
    auto file = file_for_reading(store, handle);
    if (!file) return fail(std::move(file.error()));
    return (*file)->file.read_at(out.first(count), offset);
}

Result<std::vector<std::uint8_t>> read_file_chunk_bytes(const DesktopFileStore& store, std::string_view handle,
                                                        std::uint64_t offset, std::uint32_t length) {
    const auto buffer = chunk_buffer();
    auto got = read_file_chunk_into(store, handle, offset, length, buffer);
    if (!got) return fail(std::move(got.error()));
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
}

Result<std::string> read_file_chunk(const DesktopFileStore& store, std::string_view handle,
                                    std::uint64_t offset, std::uint32_t length) {
    const auto buffer = chunk_buffer();
    auto got = read_file_chunk_into(store, handle, offset, length, buffer);
    if (!got) return fail(std::move(got.error()));
    return base64::encode(buffer.first(*got));
}

Result<FileEntry> open_file(DesktopFileStore& store, std::string_view path, std::string owner) {
    auto resolved = resolve_input_path(path);
    if (!resolved) return fail(std::move(resolved.error()));
    return register_file(store, std::move(*resolved), std::move(owner));
}

Result<std::vector<FileEntry>> open_paths(DesktopFileStore& store, const std::vector<std::string>& paths,
                                          const std::string& owner) {
    std::vector<FileEntry> entries;
    for (const auto& path : paths) {
        if (trimmed(path).empty()) continue;
        auto entry = open_file(store, path, owner);
        if (entry) {
            entries.push_back(std::move(*entry));
            continue;
        }
        log_line("open path skip: " + entry.error());
        if (platform::is_storage_failure(entry.error())) {
            // Nothing of the call is kept: the page gets no handles to release.
            std::vector<std::string> opened;
            for (const FileEntry& kept : entries) opened.push_back(kept.handle);
            store.remove(opened);
            return fail(path + ": " + entry.error());
        }
    }
    return entries;
}

void release_file_handles(DesktopFileStore& store, const std::vector<std::string>& handles) {
    store.remove(handles);
}

}  // namespace mv::desktop_files
