#include "platform/owned_handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace mv::platform {
namespace {

bool is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) >= 0; }

// A fresh descriptor the test owns by hand.
int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(OwnedHandle, MovesHandOverAndCloseOnce) {
    const int first = open_null();
    const int second = open_null();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        OwnedHandle a(first);
        OwnedHandle b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), first);
        OwnedHandle c(second);
        // Taking another handle closes the one held before.
        c = std::move(b);
        EXPECT_FALSE(is_open(second));
        EXPECT_TRUE(is_open(first));
        OwnedHandle& same = c;
        c = std::move(same);
        EXPECT_TRUE(is_open(first));
    }
    EXPECT_FALSE(is_open(first));
}

TEST(OwnedHandle, CloseLetsGoEvenWhenItFails) {
    const int descriptor = open_null();
    ASSERT_GE(descriptor, 0);
    OwnedHandle handle(descriptor);
    ASSERT_TRUE(handle.close());
    EXPECT_FALSE(handle.valid());
    EXPECT_FALSE(is_open(descriptor));
    // A second close has nothing left to close.
    EXPECT_TRUE(handle.close());

    // A number that no file holds (closed behind the owner's back): the
    // failure is told, and the number, later another file's, is never
    // closed again.
    constexpr int kNumber = 900;
    ASSERT_FALSE(is_open(kNumber));
    OwnedHandle lost(kNumber);
    const Status closed = lost.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "Bad file descriptor (os error 9)");
    const int other = open_null();
    ASSERT_GE(other, 0);
    ASSERT_EQ(::dup2(other, kNumber), kNumber);
    ::close(other);
    lost.reset();
    { OwnedHandle gone = std::move(lost); }
    EXPECT_TRUE(is_open(kNumber));
    ::close(kNumber);
}

TEST(OwnedHandle, ReleaseHandsTheHandleOn) {
    const int descriptor = open_null();
    ASSERT_GE(descriptor, 0);
    {
        OwnedHandle handle(descriptor);
        EXPECT_EQ(handle.release(), descriptor);
        EXPECT_FALSE(handle.valid());
    }
    EXPECT_TRUE(is_open(descriptor));
    ::close(descriptor);
}

}  // namespace
}  // namespace mv::platform
