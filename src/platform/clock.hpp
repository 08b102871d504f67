#pragma once
#include <cstdint>

namespace mv::platform {

// The precise wall clock, since the Unix epoch; 0 while the clock reads
// earlier than 1970.
std::uint64_t nanos_since_epoch();
std::uint64_t millis_since_epoch();

}  // namespace mv::platform
