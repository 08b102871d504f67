/*
 * Registers files and downloads under handles built from clock readings, each entry tagged with
 * the document that owns it. Each store guards its map with its own mutex. Removal moves the
 * shared file objects into locals declared before the lock, so the files close only after the lock
 * is released. Once an owner's entries are dropped, it is recorded as ended, and later inserts for
 * it are refused. The file store keeps at most kMaxKeptOpen files open and evicts the least
 * recently read one; the download store closes an ended owner's downloads on the file pool.
 */
#include "desktop_files/stores.hpp"

#include <vector>

#include "platform/runtime.hpp"

namespace mv::desktop_files {

std::string HandleMaker::next() {
    std::uint64_t nanos = clock_();
    // Two handles made in the same tick both read 500: the first gives "df500", and the second is
    // bumped to 501, giving "df501". A clock that went back is bumped the same way.
    if (last_ && nanos <= *last_) nanos = *last_ + 1;
    last_ = nanos;
    return "df" + std::to_string(nanos);
}

void EndedOwners::add(std::string_view owner) {
    // Empty owners and repeats are skipped, so order_ and owners_ always hold the same names.
    if (owner.empty() || owners_.contains(std::string(owner))) return;
    // At the limit the oldest ended owner is forgotten, and an insert for that owner would then be
    // accepted again.
    if (order_.size() == kRemembered) {
        owners_.erase(order_.front());
        order_.pop_front();
    }
    order_.emplace_back(owner);
    owners_.emplace(owner);
}

bool EndedOwners::contains(std::string_view owner) const {
    return !owner.empty() && owners_.contains(std::string(owner));
}

std::optional<std::string> DesktopFileStore::insert(std::filesystem::path path, std::string owner) {
    std::lock_guard lock(mutex_);
    // A refused insert makes no handle and keeps nothing.
    if (ended_.contains(owner)) return std::nullopt;
    std::string handle = handles_.next();
    entries_.emplace(handle, Entry{std::move(path), std::move(owner), nullptr, 0});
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
    // A counter is used instead of the clock, so values rise strictly under the mutex. If A, B and
    // C are read in turn, A gets 1 and is the first to be dropped.
    entry.last_read = ++reads_;
    return FileForReading{entry.path, entry.file};
}

void DesktopFileStore::keep_open(std::string_view handle, std::shared_ptr<const KeptFile> file) const {
    // What the entry lets go of is closed after the lock is released: a
    // close may wait on the file's file system.
    std::shared_ptr<const KeptFile> dropped;
    // Declared after dropped, the guard is destroyed first, so the dropped file closes outside the
    // lock.
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(handle));
    if (it == entries_.end()) {
        // The handle is gone, so the file is not kept and closes once the lock is released.
        dropped = std::move(file);
        return;
    }
    const Entry& entry = it->second;
    if (!entry.file) {
        // kept_ counts the entries that hold a file. At the limit, the file of the entry with the
        // smallest last_read leaves as the new one arrives, so the count stays at 16.
        if (kept_ == kMaxKeptOpen) {
            const Entry* oldest = nullptr;
            for (const auto& [_, other] : entries_)
                if (other.file && (oldest == nullptr || other.last_read < oldest->last_read)) oldest = &other;
            dropped = std::move(oldest->file);
        } else {
            ++kept_;
        }
    } else {
        // Replacing an entry's file leaves kept_ unchanged.
        dropped = std::move(entry.file);
    }
    entry.file = std::move(file);
}

void DesktopFileStore::remove(std::span<const std::string> handles) {
    std::vector<std::shared_ptr<const KeptFile>> dropped;
    std::lock_guard lock(mutex_);
    for (const auto& handle : handles) {
        auto it = entries_.find(handle);
        if (it == entries_.end()) continue;
        if (it->second.file) {
            // The count drops only for entries that held a file, keeping kept_ equal to that
            // number.
            --kept_;
            dropped.push_back(std::move(it->second.file));
        }
        entries_.erase(it);
    }
}

void DesktopFileStore::remove_owned_by(std::string_view owner) {
    std::vector<std::shared_ptr<const KeptFile>> dropped;
    std::lock_guard lock(mutex_);
    // The owner is marked under the same lock, so any insert for it after this call is refused.
    ended_.add(owner);
    std::erase_if(entries_, [&](auto& item) {
        const Entry& entry = item.second;
        if (entry.owner != owner) return false;
        if (entry.file) {
            --kept_;
            dropped.push_back(std::move(entry.file));
        }
        return true;
    });
}

std::size_t DesktopFileStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t DesktopFileStore::kept_open() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

std::optional<std::string> DesktopDownloadStore::insert(DownloadTarget target, std::string owner) {
    // Declared before the lock, so that a download refused is closed after
    // the lock is released: a close may wait on the file's file system.
    auto download = std::make_shared<Download>(std::move(target), std::move(owner), early_in_all_);
    std::lock_guard lock(mutex_);
    // When the insert is refused, the download is destroyed after the lock is released, closing
    // its file.
    if (ended_.contains(download->owner)) return std::nullopt;
    std::string handle = handles_.next();
    downloads_.emplace(handle, std::move(download));
    return handle;
}

std::shared_ptr<DesktopDownloadStore::Download> DesktopDownloadStore::find(std::string_view handle) const {
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(std::string(handle));
    return it == downloads_.end() ? nullptr : it->second;
}

std::shared_ptr<DesktopDownloadStore::Download> DesktopDownloadStore::take(std::string_view handle) {
    std::lock_guard lock(mutex_);
    // Extraction removes the entry, so a later find of this handle gets nothing.
    auto node = downloads_.extract(std::string(handle));
    return node.empty() ? nullptr : std::move(node.mapped());
}

std::size_t DesktopDownloadStore::close_owned_by(std::string_view owner) {
    std::vector<std::shared_ptr<Download>> taken;
    {
        std::lock_guard lock(mutex_);
        ended_.add(owner);
        std::erase_if(downloads_, [&](auto& item) {
            if (item.second->owner != owner) return false;
            taken.push_back(std::move(item.second));
            return true;
        });
    }
    const std::size_t count = taken.size();
    // A close, and the wait for a write in progress, may wait on the file's
    // file system: never here, where the UI thread may be.
    if (count > 0) {
        runtime::spawn_file_job([taken = std::move(taken)] {
            for (const auto& download : taken) {
                std::lock_guard lock(download->mutex);
                // gone is set under each download's own lock, so a with_target or write_to call
                // that locks later returns without running its fn.
                download->gone = true;
                (void)download->target.file.close();
            }
        });
    }
    return count;
}

std::optional<EarlyWrite> DesktopDownloadStore::answer_early(std::string_view handle, std::size_t bytes) {
    const std::shared_ptr<Download> download = find(handle);
    // A write with an unknown handle, a kept failure, or bytes beyond the bounds gets no early
    // answer.
    if (!download || !download->early->take(bytes)) return std::nullopt;
    return EarlyWrite(download->early, bytes);
}

std::optional<std::string> DesktopDownloadStore::failed_write(std::string_view handle) const {
    const std::shared_ptr<Download> download = find(handle);
    return download ? download->early->failure() : std::nullopt;
}

std::size_t DesktopDownloadStore::size() const {
    std::lock_guard lock(mutex_);
    return downloads_.size();
}

}  // namespace mv::desktop_files
