// The process environment behind one lock. glibc's setenv/unsetenv may move
// the environment block while another thread's getenv walks it, so every
// access in this process goes through env_mutex.
#include "platform/environment.hpp"

#include <cstdlib>
#include <mutex>

namespace mv::platform {
namespace {

std::mutex env_mutex;

// The C library cannot represent these: an empty name, one with "=" or a NUL.
bool usable_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t code_point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code_point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code_point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) ||
            (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> raw_get(std::string_view name) {
    if (!usable_name(name)) return std::nullopt;
    const std::string key(name);
    std::lock_guard lock(env_mutex);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> env_get(std::string_view name) {
    auto value = raw_get(name);
    if (value && !valid_utf8(*value)) return std::nullopt;
    return value;
}

bool env_present(std::string_view name) { return raw_get(name).has_value(); }

void env_set(std::string_view name, std::string_view value) {
    // A value with a NUL would be cut short; leave the variable as it was.
    if (!usable_name(name) || value.find('\0') != std::string_view::npos) return;
    const std::string key(name);
    const std::string text(value);
    std::lock_guard lock(env_mutex);
    ::setenv(key.c_str(), text.c_str(), 1);
}

void env_remove(std::string_view name) {
    if (!usable_name(name)) return;
    const std::string key(name);
    std::lock_guard lock(env_mutex);
    ::unsetenv(key.c_str());
}

}  // namespace mv::platform
