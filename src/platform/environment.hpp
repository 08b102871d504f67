#pragma once
// The process environment. Every access goes through one process-wide lock:
// setenv while another thread calls getenv can crash the C library.
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform {

// The value of a variable; nothing when absent or not valid UTF-8.
std::optional<std::string> env_get(std::string_view name);
// True when the variable exists at all, whatever its value.
bool env_present(std::string_view name);
void env_set(std::string_view name, std::string_view value);
void env_remove(std::string_view name);

}  // namespace mv::platform
