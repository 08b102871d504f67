#pragma once
// The configuration file "config.json" in the roaming application-data
// folder, under a folder named after the application identifier.
//
// There is no copy in memory: every load reads the file again and every change
// rewrites the whole record. Saves replace the file atomically and durably (a
// temporary file in the same folder, flushed to the disk, renamed over the
// old one, then the folder flushed), and every save and every
// load-change-save runs under one process-wide lock, so two changes of
// different fields never lose one another.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/config/app_config.hpp"
#include "support/result.hpp"

namespace mv {

// The application's folder in the roaming folder, without creating it;
// "unknown path" when the system names no roaming folder.
Result<std::filesystem::path> config_folder_path(std::string_view app_identifier);

// The path of config.json. Creates the application's folder (with missing
// parents) at every call. Fails with "unknown path" when the system names no
// roaming folder, or with the system's error text.
Result<std::filesystem::path> config_file_path(std::string_view app_identifier);

// The saved record; the defaults when the file does not exist (nothing is
// written then). Any other failure is reported: the system's error text,
// "the configuration file <path> is larger than 1 MiB and is not read" (such
// a file is not read at all), "the configuration file <path> is not a regular
// file and is not read" (a FIFO, a device), "stream did not contain valid UTF-8", or the
// reader's description with " at line L column C". A config_version of 0
// reads as 1.
Result<AppConfig> load_config(std::string_view app_identifier);

// Writes the record in its written form (config_version 1), replacing the
// file atomically. Temporary files of earlier saves that were killed before
// their rename, older than half a minute, are removed first.
Status save_config(std::string_view app_identifier, const AppConfig& config);

// Renames the file beside itself to "config.json.<stamp>" ("-2", "-3"… added
// while that name is taken), so that the next load gives the defaults and
// nothing of it is lost. Answers the new path; fails with the system's text.
Result<std::filesystem::path> set_config_aside(std::string_view app_identifier, std::string_view stamp);

// Loads, applies change and saves, all under the lock that save_config takes.
// A failed load changes nothing.
Status update_config(std::string_view app_identifier, const std::function<void(AppConfig&)>& change);

// Removes the file, so that the next load gives the defaults. A missing file
// is no error.
Status delete_config(std::string_view app_identifier);

// HALVORSYNC_SERVER_URL trimmed of Unicode White_Space; nothing when it is
// absent, not valid UTF-8 or blank.
std::optional<std::string> env_server_url();

}  // namespace mv
