#pragma once
// Standard reason phrases of HTTP status codes, and the probe's text for a
// status that is not a success.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::probe {

bool is_success_status(std::uint16_t code);
// The standard phrase, or nothing for a code without one (306, 509, 599...).
std::optional<std::string_view> reason_phrase(std::uint16_t code);
// "HTTP 404 Not Found"; "HTTP 599 <unknown status code>".
std::string status_error_text(std::uint16_t code);

}  // namespace mv::probe
