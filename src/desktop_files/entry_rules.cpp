/*
 * Applies the listing rules for one folder entry: which names listings and walks leave out, and
 * which modified time the entry reports.
 */
#include "desktop_files/entry_rules.hpp"

#include "desktop_files/input_paths.hpp"
#include "support/unicode.hpp"

namespace mv::desktop_files {

bool skipped_name(const std::string& name) {
    return name.empty() || name.front() == '.' || !unicode::is_valid_utf8(name);
}

std::uint64_t modified_secs_of(const platform::DirectoryItem& item, const std::filesystem::path& folder) {
    // Links and items without a time need a fresh query; negative times clamp to 0.
    if (item.kind == platform::FileKind::Symlink || !item.modified_secs) return file_modified_secs(folder / item.name);
    return *item.modified_secs < 0 ? 0 : static_cast<std::uint64_t>(*item.modified_secs);
}

}  // namespace mv::desktop_files
