/*
 * Writes each record as an ordered JSON object, inserting keys in the struct's field order so the
 * page receives them in that order. Optional texts go through text_or_null.
 */
#include "desktop_files/records.hpp"

namespace mv::desktop_files {

OrderedJson to_json(const FileEntry& entry) {
    OrderedJson json = OrderedJson::object();
    json["handle"] = entry.handle;
    json["name"] = entry.name;
    json["size"] = entry.size;
    // The page's key name differs from the field's: modifiedTime.
    json["modifiedTime"] = entry.modified_time;
    json["path"] = entry.path;
    return json;
}

OrderedJson to_json(const DirectoryEntry& entry) {
    OrderedJson json = OrderedJson::object();
    json["name"] = entry.name;
    json["path"] = entry.path;
    json["isDir"] = entry.is_dir;
    json["size"] = entry.size;
    json["modifiedTime"] = entry.modified_time;
    return json;
}

OrderedJson to_json(const PickedFolder& folder) {
    OrderedJson json = OrderedJson::object();
    json["path"] = folder.path;
    json["name"] = folder.name;
    return json;
}

OrderedJson to_json(const SaveResult& result) {
    OrderedJson json = OrderedJson::object();
    json["saved"] = result.saved;
    // A cancelled save leaves path unset, so it answers {"saved": false, "path": null}.
    json["path"] = text_or_null(result.path);
    return json;
}

OrderedJson to_json(const DownloadBeginResult& result) {
    OrderedJson json = OrderedJson::object();
    json["started"] = result.started;
    // The handle and path keys are present even when nothing started, written as null.
    json["handle"] = text_or_null(result.handle);
    json["path"] = text_or_null(result.path);
    return json;
}

}  // namespace mv::desktop_files
