/*
 * Hands out memfds that hold answer bytes at their start. fill picks a free slot from a pool
 * capped at kPoolSize under the mutex and marks it busy. It then grows the slot and copies the
 * bytes without the lock, and returns a duplicated descriptor for the caller to close. The slot
 * stays busy until release gets its index. When every slot is busy, a one-off memfd is written and
 * returned with kNoSlot.
 */
#include "shell/gtk/bulk_slots.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace mv::shell::gtk {

namespace {

// On a failed resize the new descriptor is closed before failing, so no fd is left open.
Result<int> new_memfd(std::size_t size) {
    const int fd = memfd_create("mirovane-bulk", MFD_CLOEXEC);
    if (fd < 0) return fail("memfd: " + std::string(std::strerror(errno)));
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("memfd: " + std::string(std::strerror(error)));
    }
    return fd;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A short write resumes at offset done, and a signal interruption is retried.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

BulkSlots::~BulkSlots() {
    for (Slot& slot : slots_) {
        if (slot.address != nullptr) munmap(slot.address, slot.size);
        if (slot.fd >= 0) ::close(slot.fd);
    }
}

Result<BulkSlots::Filled> BulkSlots::fill(std::span<const std::uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    std::uint32_t index = kNoSlot;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].busy) {
            index = i;
            break;
        }
    }
    if (index == kNoSlot && slots_.size() < kPoolSize) {
        slots_.emplace_back();
        index = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    if (index == kNoSlot) {
        lock.unlock();
        auto fd = new_memfd(0);
        if (!fd) return fail(fd.error());
        if (!write_all(*fd, bytes)) {
            ::close(*fd);
            return fail("memfd: " + std::string(std::strerror(errno)));
        }
        return Filled{*fd, kNoSlot};
    }
    Slot& slot = slots_[index];
    slot.busy = true;
    lock.unlock();

    // The slot is this caller's until released: fill it without the lock.
    if (slot.size < bytes.size()) {
        // A slot only grows: a 4096-byte slot takes a 1000-byte answer as it is.
        if (slot.address != nullptr) munmap(slot.address, slot.size);
        if (slot.fd >= 0) ::close(slot.fd);
        // Reset before the new memfd is made so that a failure leaves no stale fd or mapping,
        // while busy stays set for release to clear.
        slot = Slot{-1, nullptr, 0, true};
        auto fd = new_memfd(bytes.size());
        void* address = fd ? mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0) : MAP_FAILED;
        if (address == MAP_FAILED) {
            if (fd) ::close(*fd);
            release(index);
            return fail("memfd: cannot map the answer's bytes");
        }
        slot.fd = *fd;
        slot.address = address;
        slot.size = bytes.size();
    }
    if (!bytes.empty()) std::memcpy(slot.address, bytes.data(), bytes.size());
    // The caller's close leaves the slot's own descriptor and mapping for reuse.
    const int fd = fcntl(slot.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        release(index);
        return fail("memfd: " + std::string(std::strerror(errno)));
    }
    return Filled{fd, index};
}

void BulkSlots::release(std::uint32_t slot) {
    std::lock_guard lock(mutex_);
    // An index out of range, such as kNoSlot, is ignored.
    if (slot < slots_.size()) slots_[slot].busy = false;
}

}  // namespace mv::shell::gtk
