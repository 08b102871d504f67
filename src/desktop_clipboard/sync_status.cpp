/*
 * Turns a cache status into the JSON object the page reads, and builds the constant format-names
 * answer; the keys come out in the order they are assigned below.
 */
#include "desktop_clipboard/sync_status.hpp"

namespace mv::clipboard {

OrderedJson sync_status_json(const SyncStatus& status) {
    OrderedJson json = OrderedJson::object();
    json["hasFiles"] = status.has_files;
    json["signature"] = status.signature;
    json["busy"] = status.busy;
    // Only the receive commit fills paths, so every other status has no "paths" key rather than an
    // empty list.
    if (!status.paths.empty()) json["paths"] = status.paths;
    json["tooLarge"] = status.too_large;
    json["entryCount"] = status.entry_count;
    json["totalBytes"] = status.total_bytes;
    return json;
}

OrderedJson format_names_json() {
    OrderedJson json = OrderedJson::object();
    json["fileDescriptorFormatId"] = 49334;
    json["fileDescriptorFormatName"] = "FileGroupDescriptorW";
    json["fileContentsFormatId"] = 49267;
    json["fileContentsFormatName"] = "FileContents";
    return json;
}

}  // namespace mv::clipboard
