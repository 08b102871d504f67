// The process environment behind one lock. glibc's setenv/unsetenv may move
// the environment block while another thread's getenv walks it, so every
// access in this process goes through env_mutex.
#include "platform/environment.hpp"

#include <cstdlib>
#include <mutex>

#include "support/unicode.hpp"

namespace mv::platform {
namespace {

std::mutex env_mutex;

// The C library cannot represent these: an empty name, one with "=" or a NUL.
bool usable_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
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
    if (value && !unicode::is_valid_utf8(*value)) return std::nullopt;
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
