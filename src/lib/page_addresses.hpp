#pragma once
// The panel's page addresses, built from a saved panel address, and the rules
// for device ids and session window titles.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv::windows {

// "<panel>/remote", every trailing "/" of the panel address removed first,
// parsed as a URL; the serialised URL, or "Failed to build dashboard URL".
Result<std::string> dashboard_url(std::string_view server_url);
// "<panel>/remote/<device id>"; else "Failed to build session URL".
Result<std::string> session_url(std::string_view server_url, std::string_view device_id);
// "<panel>/remote/login"; else the URL parser's own message.
Result<std::string> login_url(std::string_view server_url);

// 3 to 64 characters, each an ASCII letter, digit, "_" or "-".
bool is_valid_device_id(std::string_view id);

// "Remote – <name>" (space, U+2013 EN DASH, space).
std::string session_window_title(std::string_view name);

}  // namespace mv::windows
