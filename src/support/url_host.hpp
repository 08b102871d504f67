#pragma once
// The host parser of the URL Standard: IPv6 literals, opaque hosts of
// non-special schemes, domains (through UTS #46 to ASCII) and IPv4 addresses
// in all their number forms. Yields the host in its serialised form.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv::url {

// is_opaque: the URL's scheme is not special.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace mv::url
