#pragma once
// The records the desktop file commands answer, each written as a JSON object
// whose keys keep the record's field order; a missing text is written null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace mv::desktop_files {

struct FileEntry {
    std::string handle;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t modified_time = 0;
    std::string path;
};

struct DirectoryEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::uint64_t modified_time = 0;
};

struct PickedFolder {
    std::string path;
    std::string name;
};

struct SaveResult {
    bool saved = false;
    std::optional<std::string> path;
};

struct DownloadBeginResult {
    bool started = false;
    std::optional<std::string> handle;
    std::optional<std::string> path;
};

OrderedJson to_json(const FileEntry& entry);
OrderedJson to_json(const DirectoryEntry& entry);
OrderedJson to_json(const PickedFolder& folder);
OrderedJson to_json(const SaveResult& result);
OrderedJson to_json(const DownloadBeginResult& result);

// A JSON array of records in list order ([] when empty).
template <class Record>
OrderedJson to_json(const std::vector<Record>& records) {
    OrderedJson list = OrderedJson::array();
    for (const auto& record : records) list.push_back(to_json(record));
    return list;
}

}  // namespace mv::desktop_files
