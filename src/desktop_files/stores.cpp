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
    paths_.emplace(handle, std::move(path));
    return handle;
}

std::optional<std::filesystem::path> DesktopFileStore::find(std::string_view handle) const {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(std::string(handle));
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

void DesktopFileStore::remove(std::span<const std::string> handles) {
    std::lock_guard lock(mutex_);
    for (const auto& handle : handles) paths_.erase(handle);
}

std::size_t DesktopFileStore::size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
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
