#pragma once
// A handle of the operating system (a file descriptor on Linux) with one
// owner, closed when the owner lets it go. The portable types that hold an
// open file, folder, socket or shared memory keep theirs in one; how a handle
// closes is the backend's.
#include <cstdint>
#include <utility>

#include "support/result.hpp"

namespace mv::platform {

class OwnedHandle {
public:
    // Wide enough for any system's handle (a descriptor, a Win32 HANDLE or
    // SOCKET).
    using Native = std::intptr_t;
    static constexpr Native kNone = -1;

    OwnedHandle() = default;
    explicit OwnedHandle(Native native) : native_(native) {}
    OwnedHandle(OwnedHandle&& other) noexcept : native_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            native_ = other.release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    bool valid() const { return native_ != kNone; }
    Native get() const { return native_; }
    // Hands the handle to a new owner (one that closes it itself).
    Native release() { return std::exchange(native_, kNone); }
    // Closes quietly, for ways out where a failed close changes nothing.
    void reset();
    // Closes and tells a failure, for writes whose last data it may lose.
    // The handle is let go either way: a failed close is never retried.
    Status close();

private:
    Native native_ = kNone;
};

}  // namespace mv::platform
