#include "desktop_clipboard/file_contents.hpp"

#include <array>

#include "desktop_clipboard/file_list_build.hpp"
#include "desktop_clipboard/little_endian.hpp"
#include "platform/secure_files.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {

Result<std::string> file_list_base64(LockedClipboardCache& locked) {
    std::lock_guard lock(locked.mutex);
    if (auto built = build_file_descriptor_list(locked.cache); !built) return fail(std::move(built.error()));
    return base64::encode(locked.cache.descriptors);
}

Result<std::string> read_file_contents(LockedClipboardCache& locked, std::int32_t list_index,
                                       std::int32_t dw_flags, std::int32_t position_low,
                                       std::int32_t position_high, std::int32_t cb_requested) {
    std::lock_guard lock(locked.mutex);
    ClipboardCache& cache = locked.cache;
    if (auto built = build_file_descriptor_list(cache); !built) return fail(std::move(built.error()));
    if (list_index < 0 || static_cast<std::size_t>(list_index) >= cache.entries.size())
        return fail("invalid file index " + std::to_string(list_index));
    const DescriptorEntry& entry = cache.entries[static_cast<std::size_t>(list_index)];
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
    // Never past the size recorded when the list was built.
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint32_t>(cb_requested),
                                                        entry.size - position);
    auto bytes = platform::read_file_range(entry.path, position, count);
    if (!bytes) return fail(std::move(bytes.error()));
    return base64::encode(*bytes);
}

}  // namespace mv::clipboard
