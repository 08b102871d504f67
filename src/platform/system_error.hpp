#pragma once
// System error texts: "<message> (os error N)".
#include <string>
#include <system_error>

namespace mv::platform {

std::string system_error_text(int code);
std::string system_error_text(const std::error_code& error);
// The text of the calling thread's last system error (errno on Linux).
std::string last_system_error_text();

}  // namespace mv::platform
