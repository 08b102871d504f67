#include "platform/clock.hpp"

#include <time.h>

namespace mv::platform {

std::uint64_t nanos_since_epoch() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A clock set before 1970 counts as the epoch itself, never as a
    // wrapped-around huge number.
    if (now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t millis_since_epoch() { return nanos_since_epoch() / 1'000'000u; }

}  // namespace mv::platform
