#include "platform/paths.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/system_error.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;

// An XDG base-directory variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_from_env(std::string_view name) {
    auto value = env_get(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> home_dir() {
    auto home = env_get("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
}

Result<fs::path> xdg_dir(std::string_view variable, const fs::path& under_home) {
    if (auto dir = absolute_from_env(variable)) return *dir;
    if (auto home = home_dir()) return *home / under_home;
    return fail("unknown path");
}

}  // namespace

Result<fs::path> executable_dir() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail(system_error_text(error));
    return exe.parent_path();
}

Result<fs::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", fs::path(".local") / "share"); }

// TMPDIR when it names an absolute path, else /tmp. Read through the locked
// environment rather than std::filesystem::temp_directory_path's getenv.
fs::path temp_dir() {
    if (auto dir = absolute_from_env("TMPDIR")) return *dir;
    return "/tmp";
}

}  // namespace mv::platform
