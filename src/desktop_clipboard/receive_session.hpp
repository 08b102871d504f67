#pragma once
// The one process-wide receive session: a remote file list turned into an
// empty tree in a private temporary folder, filled piece by piece, then
// placed on the system clipboard and cached as received.
//
// The slot's lock only hands the session in and out: no disk or clipboard
// work runs under it, so a slow disk write or a commit that waits for the
// desktop's clipboard holds no other call. Lock order in a commit: the slot's
// commit lock, then the clipboard cache's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_clipboard/clipboard_cache.hpp"
#include "platform/clipboard.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv::clipboard {

struct ReceiveEntry {
    std::string relative_path;       // below the folder, "\" separated
    std::vector<std::string> parts;  // its components, for the file system
    std::filesystem::path target;
    std::uint64_t size = 0;  // announced by the remote list (0 without one); no write goes past it
    bool is_dir = false;
};

// Fixed once begun, but for `ended`.
struct ReceiveSession {
    std::filesystem::path temp_dir;
    std::vector<ReceiveEntry> entries;
    std::vector<std::filesystem::path> roots;  // distinct top-level items, first-named order
    // Held across a piece's disk write, and while the session is ended: a
    // write that began before the end lands first; one that comes after finds
    // the session ended.
    std::mutex disk;
    bool ended = false;
};

struct ReceiveSlot {
    std::mutex mutex;  // guards `session` alone
    std::shared_ptr<ReceiveSession> session;
    // One commit at a time: the cache records the paths in the order they
    // went on the clipboard.
    std::mutex commit;
};

// The process-wide slot, empty at start.
ReceiveSlot& process_receive_slot();

// What a session needs from outside; tests replace the parts they control.
struct ReceiveEnvironment {
    platform::SystemClipboard* clipboard = nullptr;
    LockedClipboardCache* cache = nullptr;
    std::function<std::filesystem::path()> temp_root;  // the system temporary folder
    std::function<std::uint64_t()> now_millis;         // milliseconds since 1970
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The process cache, the system temporary folder, the clock and real sleeps.
ReceiveEnvironment default_receive_environment(platform::SystemClipboard& clipboard);

struct ReceivedFile {
    std::int32_t index = 0;
    std::string relative_path;
    std::uint64_t size = 0;
    bool is_dir = false;
};

// {"files":[{"index","relativePath","size","isDir"}, ...]}
OrderedJson received_files_json(const std::vector<ReceivedFile>& files);

// desktop_clipboard_receive_begin.
Result<std::vector<ReceivedFile>> receive_begin(ReceiveSlot& slot, const ReceiveEnvironment& env,
                                                std::string_view format_data_base64);
// desktop_clipboard_receive_write.
Status receive_write(ReceiveSlot& slot, std::int32_t list_index, std::uint64_t offset,
                     std::string_view data_base64);
// The same write of bytes the bridge has already decoded.
Status receive_write_bytes(ReceiveSlot& slot, std::int32_t list_index, std::uint64_t offset,
                           std::span<const std::uint8_t> bytes);
// desktop_clipboard_receive_commit.
Result<SyncStatus> receive_commit(ReceiveSlot& slot, const ReceiveEnvironment& env);
// desktop_clipboard_receive_abort.
void receive_abort(ReceiveSlot& slot);

}  // namespace mv::clipboard
