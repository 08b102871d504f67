#include "lib/config/config_store.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string_view>
#include <system_error>

#include "lib/config/app_config_reader.hpp"
#include "platform/environment.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/system_error.hpp"
#include "support/unicode.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "config.json";
// A configuration is a few hundred bytes; anything larger is refused unread.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;
// How old a temporary file must be before a save takes it for a leftover.
constexpr auto kStaleAfter = std::chrono::seconds(30);

std::mutex& config_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string error_text(const std::error_code& error) { return platform::system_error_text(error); }

std::string too_large_text(const fs::path& path) {
    return "the configuration file " + path.string() + " is larger than 1 MiB and is not read";
}

std::string not_regular_text(const fs::path& path) {
    return "the configuration file " + path.string() + " is not a regular file and is not read";
}

// The whole file, or the too-large error as soon as it holds more than the
// limit (a file that grew since its size was looked at). The open never waits
// on a FIFO or device, whatever was put at the path since it was looked at.
Result<std::string> read_whole_file(const fs::path& path) {
    auto opened = platform::open_for_reading(path);
    if (!opened) {
        if (opened.error() == platform::kNotAFile) return fail(not_regular_text(path));
        return fail(std::move(opened.error()));
    }
    std::string content;
    std::uint8_t buffer[8192];
    while (true) {
        auto count = opened->read_some(buffer);
        if (!count) return fail(std::move(count.error()));
        if (*count == 0) break;
        content.append(reinterpret_cast<const char*>(buffer), *count);
        if (content.size() > kMaxFileBytes) return fail(too_large_text(path));
    }
    return content;
}

// Temporary names are "." + file name + "." + 16 hex digits + ".tmp".
constexpr std::size_t kSuffixDigits = 16;

// A name in the same folder that no other writer uses.
fs::path temporary_path(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[kSuffixDigits + 1];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return path.parent_path() / ("." + path.filename().string() + "." + suffix + ".tmp");
}

bool is_temporary_name(const std::string& name, const std::string& file_name) {
    const std::string prefix = "." + file_name + ".";
    const std::string_view suffix = ".tmp";
    if (name.size() != prefix.size() + kSuffixDigits + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view digits = std::string_view(name).substr(prefix.size(), kSuffixDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes the temporary files that saves killed before their rename left
// beside path. One younger than kStaleAfter may belong to a save of another
// client process that is running now, and is left to a later save. Best
// effort: whatever cannot be looked at or removed stays.
void remove_stale_temporaries(const fs::path& path) {
    const std::string file_name = path.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!is_temporary_name(name, file_name)) continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() != fs::file_type::regular) continue;
        const auto modified = fs::last_write_time(it->path(), ignored);
        if (ignored || now - modified < kStaleAfter) continue;
        fs::remove(it->path(), ignored);
    }
}

// Writes content to a fresh temporary file beside path, flushes it to the
// disk, renames it over path and flushes the folder: after a power loss the
// file is the old one or the new one, never empty or cut short.
Status replace_file(const fs::path& path, const std::string& content) {
    remove_stale_temporaries(path);
    const std::string taken = platform::system_error_text(std::make_error_code(std::errc::file_exists));
    fs::path temporary;
    Result<platform::File> opened = fail(taken);
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = temporary_path(path);
        opened = platform::open_for_writing(temporary, platform::WriteMode::CreatePrivate);
        if (opened || opened.error() != taken) break;
    }
    if (!opened) return fail(std::move(opened.error()));

    platform::File file = std::move(*opened);
    const auto discard = [&](std::string error) {
        file = platform::File();  // closed before the removal
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(std::move(error));
    };
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (Status written = platform::write_all(file, bytes); !written) return discard(written.error());
    if (Status synced = file.sync(); !synced) return discard(synced.error());
    if (Status closed = file.close(); !closed) return discard(closed.error());

    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) return discard(error_text(error));
    return platform::sync_folder(path.parent_path());
}

// The save itself; the caller holds config_mutex.
Status write_config(std::string_view app_identifier, const AppConfig& config) {
    auto path = config_file_path(app_identifier);
    if (!path) return fail(path.error());
    return replace_file(*path, written_form(config));
}

}  // namespace

Result<fs::path> config_folder_path(std::string_view app_identifier) {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return fail("unknown path");
    return *roaming / fs::path(std::string(app_identifier));
}

Result<fs::path> config_file_path(std::string_view app_identifier) {
    auto folder = config_folder_path(app_identifier);
    if (!folder) return fail(folder.error());
    if (Status made = platform::make_private_folder(*folder); !made) return fail(made.error());
    return *folder / kFileName;
}

Result<AppConfig> load_config(std::string_view app_identifier) {
    auto path = config_file_path(app_identifier);
    if (!path) return fail(path.error());

    // Only a missing file stands for the defaults; any other failure to
    // look at it is reported.
    std::error_code error;
    const auto status = fs::status(*path, error);
    if (status.type() == fs::file_type::not_found && error == std::errc::no_such_file_or_directory) {
        return AppConfig{};
    }
    if (error) return fail(error_text(error));
    if (status.type() == fs::file_type::directory) {
        return fail(error_text(std::make_error_code(std::errc::is_a_directory)));
    }
    // A FIFO would hold the start for ever, a device never ends.
    if (status.type() != fs::file_type::regular) return fail(not_regular_text(*path));
    const std::uintmax_t size = fs::file_size(*path, error);
    if (error) return fail(error_text(error));
    if (size > kMaxFileBytes) return fail(too_large_text(*path));

    auto text = read_whole_file(*path);
    if (!text) return fail(text.error());
    if (!unicode::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");

    auto config = read_app_config(*text);
    if (!config) return fail(config.error());
    if (config->config_version == 0) config->config_version = 1;
    return config;
}

Status save_config(std::string_view app_identifier, const AppConfig& config) {
    std::lock_guard lock(config_mutex());
    return write_config(app_identifier, config);
}

Status update_config(std::string_view app_identifier, const std::function<void(AppConfig&)>& change) {
    std::lock_guard lock(config_mutex());
    auto config = load_config(app_identifier);
    if (!config) return fail(config.error());
    change(*config);
    return write_config(app_identifier, *config);
}

Status delete_config(std::string_view app_identifier) {
    std::lock_guard lock(config_mutex());
    auto path = config_file_path(app_identifier);
    if (!path) return fail(path.error());
    std::error_code error;
    // std::filesystem::remove would also remove an empty folder of that name.
    if (fs::is_directory(fs::symlink_status(*path, error))) {
        return fail(error_text(std::make_error_code(std::errc::is_a_directory)));
    }
    fs::remove(*path, error);
    if (error) return fail(error_text(error));
    return {};
}

Result<fs::path> set_config_aside(std::string_view app_identifier, std::string_view stamp) {
    std::lock_guard lock(config_mutex());
    auto path = config_file_path(app_identifier);
    if (!path) return fail(path.error());
    const std::string base = path->filename().string() + "." + std::string(stamp);
    const std::string taken = error_text(std::make_error_code(std::errc::file_exists));
    for (int attempt = 1; attempt < 100; ++attempt) {
        fs::path aside = path->parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        // Another file of that name is never replaced, even one that another
        // start of the client sets aside at the same moment.
        Status moved = platform::rename_no_replace(*path, aside);
        if (moved) return aside;
        if (moved.error() != taken) return fail(moved.error());
    }
    return fail(taken);
}

std::optional<std::string> env_server_url() {
    auto value = platform::env_get("HALVORSYNC_SERVER_URL");
    if (!value) return std::nullopt;
    const auto trimmed = unicode::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace mv
