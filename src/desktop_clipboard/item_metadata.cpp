/*
 * Reads an item's kind, size, last-write time and write permissions through std::filesystem calls
 * with error codes, turning each failure into the system error text. It also lists a folder one
 * entry at a time.
 */
#include "desktop_clipboard/item_metadata.hpp"

#include <chrono>
#include <system_error>

#include "platform/system_error.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;

std::uint64_t to_filetime(fs::file_time_type time) {
    const auto since_1970 = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto ticks = std::chrono::floor<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                           since_1970)
                           .count();
    constexpr auto epoch = static_cast<std::int64_t>(kUnixEpochFiletime);
    // Times before 1601 cannot be expressed as a FILETIME and become 0; one second after 1970
    // gives 10,000,000 + kUnixEpochFiletime.
    if (ticks < -epoch) return 0;
    return static_cast<std::uint64_t>(ticks + epoch);
}

}  // namespace

Result<ItemMetadata> read_item_metadata(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) return fail(platform::system_error_text(error));
    ItemMetadata meta;
    meta.is_dir = fs::is_directory(status);
    // Only regular files get a size; folders and other kinds keep 0.
    if (fs::is_regular_file(status)) {
        meta.size = fs::file_size(path, error);
        if (error) return fail(platform::system_error_text(error));
    }
    const auto written = fs::last_write_time(path, error);
    if (error) return fail(platform::system_error_text(error));
    meta.modified = to_filetime(written);
    constexpr auto any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    meta.read_only = (status.permissions() & any_write) == fs::perms::none;
    return meta;
}

Result<FolderListing> FolderListing::open(const fs::path& folder) {
    std::error_code error;
    FolderListing listing;
    listing.it_ = fs::directory_iterator(folder, error);
    if (error) return fail(platform::system_error_text(error));
    return listing;
}

Result<std::optional<fs::path>> FolderListing::next() {
    // The first call returns the iterator's opening entry without stepping; each later call steps
    // first, using an error code rather than an exception.
    if (started_ && it_ != fs::directory_iterator()) {
        std::error_code error;
        it_.increment(error);
        if (error) return fail(platform::system_error_text(error));
    }
    started_ = true;
    if (it_ == fs::directory_iterator()) return std::nullopt;
    return it_->path();
}

}  // namespace mv::clipboard
