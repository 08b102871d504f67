#pragma once
// System error texts: "<message> (os error N)".
#include <string>
#include <string_view>
#include <system_error>

namespace mv::platform {

std::string system_error_text(int code);
std::string system_error_text(const std::error_code& error);
// The text of the calling thread's last system error (errno on Linux).
std::string last_system_error_text();

// Whether text ends with the text of an error by which a file system says it
// could not answer at all (an input/output error, a mount whose server is
// gone, a stale handle of a network file system), as against a plain no
// such as a missing file: a path that fails so is unreadable, which a
// command says in words rather than passing over.
bool is_storage_failure(std::string_view text);

}  // namespace mv::platform
