#pragma once
// A file descriptor with one owner, closed when the owner lets it go: the
// Linux side of OwnedHandle, for code that hands descriptors to the system.
#include <utility>

#include "platform/owned_handle.hpp"
#include "support/result.hpp"

namespace mv::platform {

// The descriptor an OwnedHandle holds on Linux.
inline int descriptor_of(const OwnedHandle& handle) { return static_cast<int>(handle.get()); }

class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = other.release();
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() { reset(); }

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    // Hands the descriptor to a new owner (one that closes it itself).
    int release() { return std::exchange(descriptor_, -1); }
    // Closes quietly, for ways out where a failed close changes nothing.
    void reset() { as_handle().reset(); }
    // Closes and tells a failure, for writes whose last data it may lose.
    Status close() { return as_handle().close(); }

private:
    // Kept as an int, not as an OwnedHandle: the descriptor is what the
    // system's calls take. Closed the one way every handle is.
    OwnedHandle as_handle() { return OwnedHandle(valid() ? release() : OwnedHandle::kNone); }

    int descriptor_ = -1;
};

}  // namespace mv::platform
