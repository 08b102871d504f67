/*
 * Makes a new, randomly named folder under the system temporary folder when constructed, and
 * removes it with all its contents when destroyed. Copying is deleted, so no second object can
 * remove the same folder. Tests build paths inside it with operator/ or write small files with
 * file(), which first creates any missing parent folders.
 */
#pragma once
// A fresh folder under the system temporary folder, removed with its contents
// when the test ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace mv::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("mv-drag-test-" + std::to_string(seed()));
            // create_directory returns false when the name is already taken, so the loop draws
            // another random number until it makes a folder of its own.
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    std::string file(std::string_view name, std::string_view bytes = "x") const {
        const auto path = path_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace mv::testing
