#pragma once
// The two process-wide stores of the desktop file commands. The start routine
// creates each once, empty, and hands them to the commands; each has its own
// mutex, held only for its map operations (and, for downloads, for the write,
// close and deletion of one target).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/clock.hpp"
#include "platform/file_io.hpp"

namespace mv::desktop_files {

using Clock = std::function<std::uint64_t()>;

// Handle texts: "df" and the nanoseconds since the Unix epoch at the moment
// the handle is made ("df0" before 1970). A handle never repeats within one
// maker: a second one in the same clock tick (or a clock that went back)
// takes the next free number instead.
class HandleMaker {
public:
    explicit HandleMaker(Clock clock) : clock_(std::move(clock)) {}
    std::string next();

private:
    Clock clock_;
    std::optional<std::uint64_t> last_;
};

// Handle -> path of a file opened by path or picked in a dialog.
class DesktopFileStore {
public:
    explicit DesktopFileStore(Clock clock = platform::nanos_since_epoch) : handles_(std::move(clock)) {}
    DesktopFileStore(const DesktopFileStore&) = delete;
    DesktopFileStore& operator=(const DesktopFileStore&) = delete;

    // Registers path under a new handle and returns the handle.
    std::string insert(std::filesystem::path path);
    // The path of a handle compared as exact text.
    std::optional<std::filesystem::path> find(std::string_view handle) const;
    // Removes each handle present; unknown texts and repeats are ignored.
    void remove(std::span<const std::string> handles);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    HandleMaker handles_;
    std::unordered_map<std::string, std::filesystem::path> paths_;
};

// One download in progress: where it goes and its open file, whose position
// is where the next piece lands.
struct DownloadTarget {
    std::filesystem::path path;
    platform::File file;
};

class DesktopDownloadStore {
public:
    explicit DesktopDownloadStore(Clock clock = platform::nanos_since_epoch) : handles_(std::move(clock)) {}
    DesktopDownloadStore(const DesktopDownloadStore&) = delete;
    DesktopDownloadStore& operator=(const DesktopDownloadStore&) = delete;

    std::string insert(DownloadTarget target);

    // Runs fn(target) under the store's lock; false (fn not run) for an
    // unknown handle.
    template <class Fn>
    bool with_target(std::string_view handle, Fn&& fn) {
        std::lock_guard lock(mutex_);
        auto it = targets_.find(std::string(handle));
        if (it == targets_.end()) return false;
        fn(it->second);
        return true;
    }

    // Removes the handle's entry and runs fn(target) on it before the lock is
    // released; false (fn not run) for an unknown handle.
    template <class Fn>
    bool remove(std::string_view handle, Fn&& fn) {
        std::lock_guard lock(mutex_);
        auto node = targets_.extract(std::string(handle));
        if (node.empty()) return false;
        fn(node.mapped());
        return true;
    }

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    HandleMaker handles_;
    std::unordered_map<std::string, DownloadTarget> targets_;
};

}  // namespace mv::desktop_files
