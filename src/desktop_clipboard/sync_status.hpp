#pragma once
// The status of the clipboard cache as a page sees it.
#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace mv::clipboard {

struct SyncStatus {
    bool has_files = false;
    std::string signature;
    bool busy = false;
    std::vector<std::string> paths;  // filled only by the receive commit
    bool too_large = false;
    std::uint32_t entry_count = 0;
    std::uint64_t total_bytes = 0;

    bool operator==(const SyncStatus&) const = default;
};

// {"hasFiles","signature","busy",["paths",]"tooLarge","entryCount","totalBytes"}
// in this order; "paths" is left out when empty.
OrderedJson sync_status_json(const SyncStatus& status);

// The constant answer that names the two clipboard formats the page announces.
OrderedJson format_names_json();

}  // namespace mv::clipboard
