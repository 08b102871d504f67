#pragma once
// How a log line names a text a page or its web process sent (a command
// name, an address, an origin): at most a short prefix of it, so that no
// page can make the client write its text out at length.
#include <cstddef>
#include <string>
#include <string_view>

namespace mv::shell {

// The most bytes of a sent text a log line repeats.
inline constexpr std::size_t kLoggedPrefixBytes = 96;

// The text itself when it is short; else its first bytes (cut before a
// UTF-8 sequence that would not fit whole) and how long it was.
std::string sent_text_in_log(std::string_view text);

}  // namespace mv::shell
