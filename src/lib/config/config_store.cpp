#include "lib/config/config_store.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "lib/config/app_config_reader.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/system_error.hpp"
#include "support/unicode.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "config.json";

std::mutex& config_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string error_text(const std::error_code& error) { return platform::system_error_text(error); }

std::string errno_text(int code) { return platform::system_error_text(code); }

// Closes a C stream on every path out of a scope.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result<std::string> read_whole_file(const fs::path& path) {
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(errno_text(errno));
    std::string content;
    char buffer[8192];
    while (true) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, count);
        if (count < sizeof buffer) {
            if (std::ferror(file.get())) return fail(errno_text(errno));
            break;
        }
    }
    return content;
}

// A name in the same folder that no other writer uses.
fs::path temporary_path(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return path.parent_path() / ("." + path.filename().string() + "." + suffix + ".tmp");
}

// Writes content to a fresh temporary file beside path, flushes it and
// renames it over path.
Status replace_file(const fs::path& path, const std::string& content) {
    fs::path temporary;
    FilePtr file;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temporary = temporary_path(path);
        errno = 0;
        file.reset(std::fopen(temporary.c_str(), "wbx"));
        if (!file && errno != EEXIST) break;
    }
    if (!file) return fail(errno_text(errno));

    const auto discard = [&](int code) {
        file.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(errno_text(code));
    };
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) return discard(errno);
    if (std::fflush(file.get()) != 0) return discard(errno);
    if (std::fclose(file.release()) != 0) return discard(errno);

    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(error_text(error));
    }
    return {};
}

// The save itself; the caller holds config_mutex.
Status write_config(std::string_view app_identifier, const AppConfig& config) {
    auto path = config_file_path(app_identifier);
    if (!path) return fail(path.error());
    return replace_file(*path, written_form(config));
}

}  // namespace

Result<fs::path> config_file_path(std::string_view app_identifier) {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return fail("unknown path");
    const fs::path folder = *roaming / fs::path(std::string(app_identifier));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(error_text(error));
    return folder / kFileName;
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

std::optional<std::string> env_server_url() {
    auto value = platform::env_get("HALVORSYNC_SERVER_URL");
    if (!value) return std::nullopt;
    const auto trimmed = unicode::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace mv
