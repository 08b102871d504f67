#include "desktop_files/stores.hpp"

namespace mv::desktop_files {

std::string HandleMaker::next() {
    std::uint64_t nanos = clock_();
    if (last_ && nanos <= *last_) nanos = *last_ + 1;
    last_ = nanos;
    return "df" + std::to_string(nanos);
}

std::string DesktopFileStore::insert(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    std::string handle = handles_.next();
    entries_.emplace(handle, Entry{std::move(path)});
    return handle;
}

std::optional<std::filesystem::path> DesktopFileStore::find(std::string_view handle) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(handle));
    if (it == entries_.end()) return std::nullopt;
    return it->second.path;
}

std::optional<FileForReading> DesktopFileStore::find_for_reading(std::string_view handle) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(handle));
    if (it == entries_.end()) return std::nullopt;
    const Entry& entry = it->second;
    entry.last_read = ++reads_;
    return FileForReading{entry.path, entry.file, entry.identity};
}

void DesktopFileStore::keep_open(std::string_view handle, std::shared_ptr<const platform::File> file,
                                 platform::FileIdentity identity) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(handle));
    if (it == entries_.end()) return;
    const Entry& entry = it->second;
    if (!entry.file) {
        if (kept_ == kMaxKeptOpen) {
            const Entry* oldest = nullptr;
            for (const auto& [_, other] : entries_)
                if (other.file && (oldest == nullptr || other.last_read < oldest->last_read)) oldest = &other;
            oldest->file.reset();
        } else {
            ++kept_;
        }
    }
    entry.file = std::move(file);
    entry.identity = identity;
}

void DesktopFileStore::remove(std::span<const std::string> handles) {
    std::lock_guard lock(mutex_);
    for (const auto& handle : handles) {
        auto it = entries_.find(handle);
        if (it == entries_.end()) continue;
        if (it->second.file) --kept_;
        entries_.erase(it);
    }
}

std::size_t DesktopFileStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t DesktopFileStore::kept_open() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

std::string DesktopDownloadStore::insert(DownloadTarget target) {
    std::lock_guard lock(mutex_);
    std::string handle = handles_.next();
    targets_.emplace(handle, std::move(target));
    return handle;
}

std::size_t DesktopDownloadStore::size() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
}

}  // namespace mv::desktop_files
