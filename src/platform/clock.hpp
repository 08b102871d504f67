#pragma once
#include <cstdint>

namespace mv::platform {

// The precise wall clock, since the Unix epoch.
std::uint64_t nanos_since_epoch();
std::uint64_t millis_since_epoch();

}  // namespace mv::platform
