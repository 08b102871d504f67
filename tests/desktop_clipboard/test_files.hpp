#pragma once
// The clipboard tests' temporary folder and small helpers to fill it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/temp_folder.hpp"

namespace mv::testing {

inline std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of the given size that takes no disk space.
inline std::filesystem::path sparse_file(const std::filesystem::path& path, std::uint64_t size) {
    write_file(path, "");
    std::filesystem::resize_file(path, size);
    return path;
}

}  // namespace mv::testing
