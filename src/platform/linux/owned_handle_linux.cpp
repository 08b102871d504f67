#include <unistd.h>

#include "platform/owned_handle.hpp"
#include "platform/system_error.hpp"

namespace mv::platform {

void OwnedHandle::reset() {
    const Native native = release();
    if (native != kNone) ::close(static_cast<int>(native));
}

Status OwnedHandle::close() {
    const Native native = release();
    // Linux releases the descriptor even when close fails (EINTR included,
    // when written data may be lost): told, never retried.
    if (native != kNone && ::close(static_cast<int>(native)) != 0) return fail(last_system_error_text());
    return {};
}

}  // namespace mv::platform
