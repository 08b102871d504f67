// A sender that cuts its block and seals it between the receiver's reads of
// the block's facts: the receiver must never map more than the block holds
// (a read past its end would stop the process with SIGBUS).
//
// This program stands in for the C library's fstat and fcntl, so that the
// sender acts at the very moment the receiver has made the first of its two
// reads, whichever it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <string>

#include "platform/shared_memory.hpp"

namespace {

// The sender's writable descriptor, and the receiver's descriptor whose next
// fstat lets the sender act.
std::atomic<int> sender_fd{-1};
std::atomic<int> armed_fd{-1};

constexpr std::size_t kPage = 4096;

void cut_and_seal(int writable) {
    ASSERT_EQ(::ftruncate(writable, static_cast<off_t>(kPage)), 0);
    ASSERT_EQ(::fcntl(writable, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
}

// After the receiver's first look at its descriptor, the sender acts.
void after_a_read(int fd) {
    int expected = fd;
    if (armed_fd.compare_exchange_strong(expected, -1)) cut_and_seal(sender_fd.load());
}

long any_fcntl(int fd, int command, va_list rest) {
    const unsigned long argument = va_arg(rest, unsigned long);
    const long result = ::syscall(SYS_fcntl, fd, command, argument);
    if (command == F_GET_SEALS && result >= 0) after_a_read(fd);
    return result;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* info) noexcept {
    const int result = ::fstatat(fd, "", info, AT_EMPTY_PATH);
    if (result == 0) after_a_read(fd);
    return result;
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list rest;
    va_start(rest, command);
    const long result = any_fcntl(fd, command, rest);
    va_end(rest);
    return static_cast<int>(result);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list rest;
    va_start(rest, command);
    const long result = any_fcntl(fd, command, rest);
    va_end(rest);
    return static_cast<int>(result);
}

namespace mv::platform {
namespace {

std::uint64_t size_now(int fd) {
    struct stat info {};
    EXPECT_EQ(::fstatat(fd, "", &info, AT_EMPTY_PATH), 0);
    return static_cast<std::uint64_t>(info.st_size);
}

TEST(SharedBlockSealRace, ABlockCutAndSealedBetweenTheReadsIsNeverMappedLarger) {
    const int writable = ::memfd_create("seal-race", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(writable, 0);
    ASSERT_EQ(::ftruncate(writable, static_cast<off_t>(4 * kPage)), 0);
    const int received = ::open(("/proc/self/fd/" + std::to_string(writable)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(received, 0);
    sender_fd = writable;
    armed_fd = received;

    auto block = SharedBlock::map_received(received, 1024 * 1024, SharedBlock::Sealed::Size);
    armed_fd = -1;

    EXPECT_EQ(size_now(received), kPage) << "the sender did not act after the first read";
    if (block) {
        EXPECT_LE(block->size(), size_now(received)) << "mapped beyond the end of the block";
    } else {
        EXPECT_EQ(block.error(), "not in sealed shared memory");
    }
    ::close(received);
    ::close(writable);
}

}  // namespace
}  // namespace mv::platform
