/*
 * EarlyWrites::take reserves bytes against the download's bound and then the shared
 * EarlyBytesInAll. settle releases both counts and keeps the first failure. EarlyWrite settles at
 * most once, from end() or its destructor.
 */
#include "desktop_files/early_writes.hpp"

#include <utility>

namespace mv::desktop_files {

bool EarlyBytesInAll::take(std::size_t bytes) {
    std::size_t now = taken_.load();
    do {
        // The test is written as now > bound - bytes so the sum cannot overflow. A failed exchange
        // reloads now and repeats the test. With a 16 MiB bound and 15.9 MiB taken, a 200 KiB
        // piece is refused.
        if (bytes > bound_ || now > bound_ - bytes) return false;
    } while (!taken_.compare_exchange_weak(now, now + bytes));
    return true;
}

void EarlyBytesInAll::give_back(std::size_t bytes) { taken_.fetch_sub(bytes); }

bool EarlyWrites::take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (failure_ || bytes > bound_ || unwritten_ > bound_ - bytes) return false;
    // If the shared bound refuses, nothing is counted for this download either.
    if (!in_all_->take(bytes)) return false;
    unwritten_ += bytes;
    return true;
}

void EarlyWrites::settle(std::size_t bytes, const Status& written) {
    {
        std::lock_guard lock(mutex_);
        // Only the first failure is kept, and the shared bytes are given back after the download's
        // lock is released.
        unwritten_ -= bytes;
        if (!written && !failure_) failure_ = written.error();
    }
    in_all_->give_back(bytes);
}

void EarlyWrites::keep_failure(std::string failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
}

std::optional<std::string> EarlyWrites::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::size_t EarlyWrites::unwritten() const {
    std::lock_guard lock(mutex_);
    return unwritten_;
}

// A write that was never ended settles as failed, and that failure is kept for the download.
EarlyWrite::~EarlyWrite() { end(fail(kEarlyWriteDropped)); }

void EarlyWrite::end(const Status& written) {
    if (const std::shared_ptr<EarlyWrites> writes = std::exchange(writes_, nullptr)) writes->settle(bytes_, written);
}

}  // namespace mv::desktop_files
