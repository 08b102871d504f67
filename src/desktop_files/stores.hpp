#pragma once
// The two process-wide stores of the desktop file commands. The start routine
// creates each once, empty, and hands them to the commands; each has its own
// mutex, held only to find, add or take out entries: no file is opened,
// written, closed or deleted under it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "desktop_files/early_writes.hpp"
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

// The owners (documents) that have ended, as a store learns of them: an open
// or a download begun on the file pool may come to register its entry only
// after its document ended and the store dropped that document's entries.
// The most recent kRemembered are remembered; a document's text never
// repeats, and the empty owner (none) never ends. Under its store's mutex.
class EndedOwners {
public:
    static constexpr std::size_t kRemembered = 4096;

    void add(std::string_view owner);
    bool contains(std::string_view owner) const;

private:
    std::deque<std::string> order_;
    std::unordered_set<std::string> owners_;
};

// The failure of a download's command that names no download in the store.
inline constexpr std::string_view kUnknownDownload = "Unknown download handle";

// The answer of an open or a download begun for a document that ended
// meanwhile: its page is gone, and what it opened is not kept.
inline constexpr std::string_view kOwnerEnded = "The calling document has ended";

// A file a chunk read has opened, with what was decided about it then, off
// the UI thread, and kept as long as it stays open.
struct KeptFile {
    platform::File file;
    platform::FileIdentity identity;
};

// A registered file as a chunk read needs it: its path and, once a read has
// opened it, the kept file.
struct FileForReading {
    std::filesystem::path path;
    std::shared_ptr<const KeptFile> file;  // null until kept
};

// Handle -> path of a file opened by path or picked in a dialog. Chunk reads
// keep the file they opened with its entry, so that the next read of the
// same file needs no open; a few such files stay open at most (a page may
// register thousands), the least recently read closed first. Each entry
// belongs to the document that registered it (its owner), and goes when
// that document ends.
class DesktopFileStore {
public:
    static constexpr std::size_t kMaxKeptOpen = 16;

    explicit DesktopFileStore(Clock clock = platform::nanos_since_epoch) : handles_(std::move(clock)) {}
    DesktopFileStore(const DesktopFileStore&) = delete;
    DesktopFileStore& operator=(const DesktopFileStore&) = delete;

    // Registers path under a new handle for owner and returns the handle;
    // nothing (the path not kept) when owner has ended.
    std::optional<std::string> insert(std::filesystem::path path, std::string owner = {});
    // The path of a handle compared as exact text.
    std::optional<std::filesystem::path> find(std::string_view handle) const;
    // The same for a read, with the kept open file; marks the entry as just read.
    std::optional<FileForReading> find_for_reading(std::string_view handle) const;
    // Keeps an opened file with the handle's entry (nothing when the handle
    // is gone by now), replacing the one kept before. The open file is shared:
    // a read in progress keeps it open until it finishes.
    void keep_open(std::string_view handle, std::shared_ptr<const KeptFile> file) const;
    // Removes each handle present; unknown texts and repeats are ignored.
    void remove(std::span<const std::string> handles);
    // Removes every handle owner registered; owner has ended, so none it
    // registers later is kept.
    void remove_owned_by(std::string_view owner);
    std::size_t size() const;
    std::size_t kept_open() const;

private:
    struct Entry {
        std::filesystem::path path;
        std::string owner;
        // The kept open file; the store itself does not change for it, so
        // these are mutable under the mutex.
        mutable std::shared_ptr<const KeptFile> file;
        mutable std::uint64_t last_read = 0;
    };

    mutable std::mutex mutex_;
    HandleMaker handles_;
    std::unordered_map<std::string, Entry> entries_;
    EndedOwners ended_;
    mutable std::size_t kept_ = 0;
    mutable std::uint64_t reads_ = 0;
};

// One download in progress: where it goes and its open file, whose position
// is where the next piece lands.
struct DownloadTarget {
    std::filesystem::path path;
    platform::File file;
};

// Handle -> download. The store's lock is held only to find, add or take out
// a download; each download has a lock of its own for its writes, so a
// download whose file system hangs holds up no other. A download taken out
// is closed and deleted under its own lock alone. Each download belongs to
// the document that began it (its owner), and is closed when that document
// ends.
class DesktopDownloadStore {
public:
    explicit DesktopDownloadStore(Clock clock = platform::nanos_since_epoch) : handles_(std::move(clock)) {}
    DesktopDownloadStore(const DesktopDownloadStore&) = delete;
    DesktopDownloadStore& operator=(const DesktopDownloadStore&) = delete;

    // Keeps target under a new handle for owner and returns the handle;
    // nothing when owner has ended: its file is then closed here, on the
    // calling thread, once the store's lock is released.
    std::optional<std::string> insert(DownloadTarget target, std::string owner = {});

    // Runs fn(target) under the download's own lock, after any write of it
    // in progress; false (fn not run) for an unknown handle, and for one
    // taken out meanwhile.
    template <class Fn>
    bool with_target(std::string_view handle, Fn&& fn) {
        const std::shared_ptr<Download> download = find(handle);
        if (!download) return false;
        std::lock_guard lock(download->mutex);
        if (download->gone) return false;
        fn(download->target);
        return true;
    }

    // Takes the handle's download out, then runs fn(target) on it under its
    // own lock once any write in progress has ended, with the store free
    // for every other download; false (fn not run) for an unknown handle.
    template <class Fn>
    bool remove(std::string_view handle, Fn&& fn) {
        const std::shared_ptr<Download> download = take(handle);
        if (!download) return false;
        std::lock_guard lock(download->mutex);
        download->gone = true;
        fn(download->target);
        return true;
    }

    // Takes out every download owner began and returns at once; each is
    // closed (its file kept) on the runtime's file pool once any write of
    // it in progress has ended. Answers how many were taken out. owner has
    // ended, so none it begins later is kept.
    std::size_t close_owned_by(std::string_view owner);

    // A write of bytes to the handle's download answered now, before it is
    // carried out (see EarlyWrites); none for an unknown handle, once a
    // write of the download has failed, and past the bounds of what may be
    // answered and not yet written. Never waits on a file system.
    std::optional<EarlyWrite> answer_early(std::string_view handle, std::size_t bytes);
    // Runs fn(target) for a write as with_target does, once no earlier write
    // of the download has failed; the first failure fn returns is kept. The
    // kept failure, "Unknown download handle" for an unknown handle, else
    // what fn returned.
    template <class Fn>
    Status write_to(std::string_view handle, Fn&& fn) {
        const std::shared_ptr<Download> download = find(handle);
        if (!download) return fail(std::string(kUnknownDownload));
        std::lock_guard lock(download->mutex);
        if (download->gone) return fail(std::string(kUnknownDownload));
        if (auto failure = download->early->failure()) return fail(std::move(*failure));
        Status written = fn(download->target);
        if (!written) download->early->keep_failure(written.error());
        return written;
    }
    // The first failure of a write of the handle's download, if one failed.
    std::optional<std::string> failed_write(std::string_view handle) const;
    // The bytes answered and not yet written, of all downloads.
    std::size_t early_bytes() const { return early_in_all_->taken(); }

    std::size_t size() const;

private:
    struct Download {
        Download(DownloadTarget t, std::string o, std::shared_ptr<EarlyBytesInAll> in_all)
            : target(std::move(t)), owner(std::move(o)), early(std::make_shared<EarlyWrites>(std::move(in_all))) {}
        std::mutex mutex;
        DownloadTarget target;
        const std::string owner;
        bool gone = false;  // taken out of the store; under mutex
        // Its writes answered before they were carried out, and its first
        // failed write; apart from mutex, which a write holds across its
        // file work.
        const std::shared_ptr<EarlyWrites> early;
    };

    std::shared_ptr<Download> find(std::string_view handle) const;
    std::shared_ptr<Download> take(std::string_view handle);

    mutable std::mutex mutex_;
    HandleMaker handles_;
    std::unordered_map<std::string, std::shared_ptr<Download>> downloads_;
    EndedOwners ended_;
    const std::shared_ptr<EarlyBytesInAll> early_in_all_ = std::make_shared<EarlyBytesInAll>();
};

}  // namespace mv::desktop_files
