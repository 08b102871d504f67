#pragma once
// The ports the web view refuses to load pages from: WebKit's own list (the
// ports browsers keep for other services), port 0 with them.
#include <cstdint>

namespace mv::probe {

bool is_restricted_port(std::uint16_t port);

}  // namespace mv::probe
