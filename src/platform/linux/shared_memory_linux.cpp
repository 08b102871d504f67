// Blocks are memfds: sized once, mapped, then sealed against cutting,
// growing and any later writer (F_SEAL_FUTURE_WRITE lets the mapping made
// before it write on). Others get a descriptor reopened read-only.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/linux/owned_descriptor.hpp"
#include "platform/shared_memory.hpp"
#include "platform/system_error.hpp"

namespace mv::platform {

namespace {

Result<int> reopen_read_only(int descriptor) {
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_only < 0) return fail(last_system_error_text());
    return read_only;
}

Status seal(int descriptor) {
    constexpr int kSize = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    if (::fcntl(descriptor, F_ADD_SEALS, kSize | F_SEAL_FUTURE_WRITE) == 0) return {};
    // A kernel without the future-write seal: the read-only descriptors
    // still keep holders from writing through them.
    if (errno == EINVAL && ::fcntl(descriptor, F_ADD_SEALS, kSize) == 0) return {};
    return fail(last_system_error_text());
}

}  // namespace

Result<SharedBlock> SharedBlock::create(std::size_t size) {
    if (size == 0) size = 1;
    // The writable descriptor never leaves here: others get a read-only one.
    OwnedDescriptor writable(::memfd_create("mirovane-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!writable.valid()) return fail(last_system_error_text());
    SharedBlock block;
    if (::ftruncate(writable.get(), static_cast<off_t>(size)) != 0) return fail(last_system_error_text());
    // Made present at once: the block is written whole next, and one call
    // costs far less than a fault per page (half the time of a 6 MB answer).
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, writable.get(), 0);
    if (address == MAP_FAILED) return fail(last_system_error_text());
    block.address_ = static_cast<std::uint8_t*>(address);
    block.size_ = size;
    block.writable_ = true;
    Status sealed = seal(writable.get());
    auto read_only = sealed ? reopen_read_only(writable.get()) : Result<int>(fail(sealed.error()));
    if (!read_only) return fail(std::move(read_only.error()));
    block.descriptor_ = OwnedHandle(*read_only);
    return block;
}

Result<SharedBlock> SharedBlock::create_unchangeable(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    OwnedDescriptor writable(::memfd_create("mirovane-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!writable.valid()) return fail(last_system_error_text());
    if (::ftruncate(writable.get(), static_cast<off_t>(size)) != 0) return fail(last_system_error_text());
    if (size > 0) {
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, writable.get(), 0);
        if (address == MAP_FAILED) return fail(last_system_error_text());
        std::memcpy(address, bytes.data(), size);
        // The write seal is refused while a writable shared mapping exists:
        // the only one goes first.
        ::munmap(address, size);
    }
    constexpr int kAll = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    if (::fcntl(writable.get(), F_ADD_SEALS, kAll) != 0) return fail(last_system_error_text());
    auto read_only = reopen_read_only(writable.get());
    if (!read_only) return fail(std::move(read_only.error()));
    SharedBlock block;
    block.descriptor_ = OwnedHandle(*read_only);
    block.size_ = size;
    return block;
}

Result<SharedBlock> SharedBlock::map_received(int descriptor, std::size_t limit, Sealed required) {
    // The seals first: only once the size can no longer shrink does the size
    // read next stay true, and only once the bytes can no longer be written
    // do two reads of them agree, whatever the sender does meanwhile. Seals
    // are never removed.
    const int needed = required == Sealed::SizeAndBytes ? F_SEAL_SHRINK | F_SEAL_WRITE : F_SEAL_SHRINK;
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & needed) != needed) return fail("not in sealed shared memory");
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return fail(last_system_error_text());
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        return fail("larger than the limit of " + std::to_string(limit) + " bytes");
    }
    SharedBlock block;
    block.size_ = static_cast<std::size_t>(info.st_size);
    block.descriptor_ = OwnedHandle(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!block.descriptor_.valid()) return fail(last_system_error_text());
    if (block.size_ > 0) {
        void* address = ::mmap(nullptr, block.size_, PROT_READ, MAP_SHARED, descriptor, 0);
        if (address == MAP_FAILED) return fail(last_system_error_text());
        block.address_ = static_cast<std::uint8_t*>(address);
    }
    return block;
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : descriptor_(std::move(other.descriptor_)),
      address_(std::exchange(other.address_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      writable_(std::exchange(other.writable_, false)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
    if (this != &other) {
        reset();
        descriptor_ = std::move(other.descriptor_);
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
        writable_ = std::exchange(other.writable_, false);
    }
    return *this;
}

SharedBlock::~SharedBlock() { reset(); }

void SharedBlock::reset() {
    if (address_ != nullptr) ::munmap(address_, size_);
    descriptor_.reset();
    address_ = nullptr;
    size_ = 0;
    writable_ = false;
}

std::span<std::uint8_t> SharedBlock::writable() const {
    if (!writable_) return {};
    return {address_, size_};
}

std::span<const std::uint8_t> SharedBlock::bytes() const { return {address_, address_ == nullptr ? 0 : size_}; }

Result<int> SharedBlock::share() const {
    const int copy = ::fcntl(descriptor_of(descriptor_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(last_system_error_text());
    return copy;
}

Result<std::shared_ptr<const SharedBlock>> ReceivedBlocks::receive(std::uint32_t slot, int descriptor,
                                                                   std::size_t limit) {
    // The senders reuse the blocks they keep under slots: their bytes are
    // read once (written out, encoded or copied), never checked first.
    auto mapped = SharedBlock::map_received(descriptor, limit, SharedBlock::Sealed::Size);
    std::shared_ptr<const SharedBlock> block;
    if (mapped) block = std::make_shared<const SharedBlock>(std::move(*mapped));
    if (slot < kSlots) {
        // A block refused leaves its slot empty: the sender names this
        // block by the slot from now on, never the one kept before.
        std::lock_guard lock(mutex_);
        kept_[slot] = block;
    }
    if (!mapped) return fail(std::move(mapped.error()));
    return block;
}

Result<std::shared_ptr<const SharedBlock>> ReceivedBlocks::kept(std::uint32_t slot) const {
    std::lock_guard lock(mutex_);
    if (slot >= kSlots || !kept_[slot]) return fail("not sent before");
    return kept_[slot];
}

}  // namespace mv::platform
