#pragma once
// Well-known folders of the running system.
#include <filesystem>

#include "support/result.hpp"

namespace mv::platform {

// The folder that holds the running executable.
Result<std::filesystem::path> executable_dir();
// The roaming application-data folder (Linux: $XDG_CONFIG_HOME, else ~/.config).
// Fails with "unknown path" when it cannot be found.
Result<std::filesystem::path> roaming_app_data_dir();
// The user data folder (Linux: $XDG_DATA_HOME, else ~/.local/share).
Result<std::filesystem::path> user_data_dir();
// The system temporary folder.
std::filesystem::path temp_dir();

}  // namespace mv::platform
