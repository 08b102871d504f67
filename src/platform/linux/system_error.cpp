#include "platform/system_error.hpp"

#include <cerrno>
#include <cstring>

namespace mv::platform {
namespace {

// strerror_r comes in two shapes: the GNU one returns the text (which may
// or may not be the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

std::string message_of(int code) {
    char buffer[256] = {};
    const char* text = strerror_result(::strerror_r(code, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
    return text;
}

}  // namespace

std::string system_error_text(int code) {
    return message_of(code) + " (os error " + std::to_string(code) + ")";
}

std::string system_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return system_error_text(error.value());
    return error.message();
}

std::string last_system_error_text() { return system_error_text(errno); }

bool is_storage_failure(std::string_view text) {
    for (int code : {EIO, ENOTCONN, ESTALE}) {
        if (text.ends_with(system_error_text(code))) return true;
    }
    return false;
}

}  // namespace mv::platform
