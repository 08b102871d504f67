#pragma once
// Writes of a download answered as they join its queue, before their bytes
// reach the file, as a write into the system's page cache is answered
// before the disk has the bytes: a page that awaits each piece then waits
// for one trip to the client, not also for the file pool and back. What
// such a write still owes is kept with its download: its bytes until they
// are written, counted against bounds so that a page cannot queue without
// limit, and what became of it. The first failed write of a download,
// answered early or not, is kept too: the file then lacks bytes, so every
// later write and the finish of the download fail with the failure's words
// and nothing more is written to the file (an abort still closes and
// deletes it). A failure is so reported to the page, at a later piece or at
// the finish, however early its piece was answered.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace mv::desktop_files {

// Only a piece this small is answered as it joins the queue: its bytes are
// copied out of the memory the page lent first, where the call arrives (a
// call of that size is read there anyway).
inline constexpr std::size_t kEarlyPieceBytes = 64 * 1024;
// The most bytes answered and not yet written, of one download and of all
// downloads together; a write past either is answered once it is written.
inline constexpr std::size_t kEarlyBytesPerDownload = 1024 * 1024;
inline constexpr std::size_t kEarlyBytesInAll = 16 * 1024 * 1024;

// The words of an early write whose work was dropped before it ran.
inline constexpr const char* kEarlyWriteDropped = "the write was dropped before it was carried out";

// The bytes answered and not yet written of all downloads together.
class EarlyBytesInAll {
public:
    explicit EarlyBytesInAll(std::size_t bound = kEarlyBytesInAll) : bound_(bound) {}
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes);
    std::size_t taken() const { return taken_.load(); }

private:
    const std::size_t bound_;
    std::atomic<std::size_t> taken_{0};
};

// The early writes of one download, and its first failed write. Usable from any thread; its lock is
// never held across file work, so the thread where calls arrive may take it.
class EarlyWrites {
public:
    explicit EarlyWrites(std::shared_ptr<EarlyBytesInAll> in_all, std::size_t bound = kEarlyBytesPerDownload)
        : in_all_(std::move(in_all)), bound_(bound) {}

    // Counts a write of bytes answered now: false (nothing counted) once a
    // failure is kept, or when this download's or all downloads' unwritten
    // bytes would pass their bounds.
    bool take(std::size_t bytes);
    // A counted write has ended: its bytes are no longer owed, and its
    // failure is kept unless an earlier one is.
    void settle(std::size_t bytes, const Status& written);
    // A write answered once it ended failed: kept unless an earlier failure is.
    void keep_failure(std::string failure);
    // The first failure of the download's writes, if one failed.
    std::optional<std::string> failure() const;
    std::size_t unwritten() const;

private:
    const std::shared_ptr<EarlyBytesInAll> in_all_;
    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::size_t unwritten_ = 0;           // under mutex_
    std::optional<std::string> failure_;  // under mutex_
};

// One write answered as it joined the queue, until its work has ended:
// end() settles it with what became of the write; a write whose work is
// dropped before it ends settles as failed.
class EarlyWrite {
public:
    EarlyWrite(std::shared_ptr<EarlyWrites> writes, std::size_t bytes) : writes_(std::move(writes)), bytes_(bytes) {}
    EarlyWrite(EarlyWrite&& other) noexcept : writes_(std::move(other.writes_)), bytes_(other.bytes_) {}
    EarlyWrite& operator=(EarlyWrite&&) = delete;
    EarlyWrite(const EarlyWrite&) = delete;
    ~EarlyWrite();

    // Once; later calls do nothing.
    void end(const Status& written);

private:
    std::shared_ptr<EarlyWrites> writes_;
    std::size_t bytes_ = 0;
};

}  // namespace mv::desktop_files
