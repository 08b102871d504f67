#pragma once
// A file descriptor with one owner, closed when the owner lets it go.
#include <unistd.h>

#include <utility>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace mv::platform {

class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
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
    void reset() {
        if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
    }
    // Closes and tells a failure, for writes whose last data it may lose.
    // Linux releases the descriptor even when close fails: never retried.
    Status close() {
        const int descriptor = std::exchange(descriptor_, -1);
        if (descriptor >= 0 && ::close(descriptor) != 0) return fail(last_system_error_text());
        return {};
    }

private:
    int descriptor_ = -1;
};

}  // namespace mv::platform
