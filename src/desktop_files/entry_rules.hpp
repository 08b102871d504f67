#pragma once
// What listings and walks make of one folder entry: whether it is left out,
// and the modifiedTime it carries.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_io.hpp"

namespace mv::desktop_files {

// Names that are empty, begin with "." or are not valid UTF-8 are left out
// (and a walk does not enter them).
bool skipped_name(const std::string& name);

// The entry's last write as file_modified_secs tells it, from the listing's
// own query where that is the same answer: only a link is queried again, for
// its target's time.
std::uint64_t modified_secs_of(const platform::DirectoryItem& item, const std::filesystem::path& folder);

}  // namespace mv::desktop_files
