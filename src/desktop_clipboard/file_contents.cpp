#include "desktop_clipboard/file_contents.hpp"

#include <array>

#include "desktop_clipboard/file_list_build.hpp"
#include "desktop_clipboard/little_endian.hpp"
#include "platform/secure_files.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

// Whether build_file_descriptor_list would answer from the cache alone,
// without asking the file system.
bool answers_without_files(const ClipboardCache& cache) {
    return cache.too_large || cache.paths.empty() || (!cache.descriptors.empty() && !cache.entries.empty());
}

// Runs use on the built file list of the cache as it is when called: under
// the lock when it is built, else on a list built with no lock held (a walk
// can wait on a file system for ever), which the cache keeps unless a later
// call has changed it meanwhile. use takes the lock's time: no file work.
template <class Use>
auto with_file_list(LockedClipboardCache& locked, Use use) -> decltype(use(locked.cache)) {
    ClipboardCache building;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(locked.mutex);
        if (answers_without_files(locked.cache)) {
            if (auto built = build_file_descriptor_list(locked.cache); !built) return fail(std::move(built.error()));
            return use(locked.cache);
        }
        building = locked.cache;
        version = locked.version;
    }
    Status built = build_file_descriptor_list(building);
    std::lock_guard lock(locked.mutex);
    if (locked.version == version && !answers_without_files(locked.cache)) {
        ClipboardCache& cache = locked.cache;
        if (built) {
            cache.entries = building.entries;
            cache.descriptors = building.descriptors;
            cache.entry_count = building.entry_count;
            cache.total_bytes = building.total_bytes;
        } else if (building.too_large) {
            cache.too_large = true;
        }
    }
    if (!built) return fail(std::move(built.error()));
    return use(building);
}

}  // namespace

Result<std::string> file_list_base64(LockedClipboardCache& locked) {
    return with_file_list(locked, [](const ClipboardCache& cache) -> Result<std::string> {
        return base64::encode(cache.descriptors);
    });
}

Result<std::string> read_file_contents(LockedClipboardCache& locked, std::int32_t list_index,
                                       std::int32_t dw_flags, std::int32_t position_low,
                                       std::int32_t position_high, std::int32_t cb_requested) {
    auto picked = with_file_list(locked, [list_index](const ClipboardCache& cache) -> Result<DescriptorEntry> {
        if (list_index < 0 || static_cast<std::size_t>(list_index) >= cache.entries.size())
            return fail("invalid file index " + std::to_string(list_index));
        return cache.entries[static_cast<std::size_t>(list_index)];
    });
    if (!picked) return fail(std::move(picked.error()));
    const DescriptorEntry& entry = *picked;
    if (entry.is_dir) return fail("cannot read directory contents");

    if ((dw_flags & kFileContentsSize) && !(dw_flags & kFileContentsRange)) {
        std::array<std::uint8_t, 8> size{};
        put_u64(size, 0, entry.size);
        return base64::encode(size);
    }
    if (!(dw_flags & kFileContentsRange)) return fail("unsupported dw_flags " + std::to_string(dw_flags));

    const std::uint64_t position = (std::uint64_t{static_cast<std::uint32_t>(position_high)} << 32) |
                                   static_cast<std::uint32_t>(position_low);
    if (position > entry.size) return fail("invalid read offset");
    // Never past the size recorded when the list was built; read with no
    // lock held.
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint32_t>(cb_requested),
                                                        entry.size - position);
    auto bytes = platform::read_file_range(entry.path, position, count);
    if (!bytes) return fail(std::move(bytes.error()));
    return base64::encode(*bytes);
}

}  // namespace mv::clipboard
