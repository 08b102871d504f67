#include "desktop_clipboard/receive_session.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/diagnostics.hpp"
#include "desktop_clipboard/file_descriptor_list.hpp"
#include "desktop_clipboard/receive_names.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "platform/secure_files.hpp"
#include "platform/system_error.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoSession = "no active clipboard receive session";
constexpr int kClipboardAttempts = 5;
// Enough to step past folders of the same millisecond left by other sessions.
constexpr int kFolderNameAttempts = 1000;

void remove_folder(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Empties the slot, handing back the session it held (if any).
std::shared_ptr<ReceiveSession> take_session(ReceiveSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.session, nullptr);
}

// Marks a session taken from the slot as ended, after any write still
// running on it.
void mark_ended(ReceiveSession& session) {
    std::lock_guard lock(session.disk);
    session.ended = true;
}

// Ends a session taken from the slot and removes its folder, ignoring every
// error of the removal.
void end_receive_session(std::shared_ptr<ReceiveSession> ended) {
    if (!ended) return;
    mark_ended(*ended);
    remove_folder(ended->temp_dir);
}

// A new folder "halvorsync-cliprdr-<ms>" of our own, made exclusively: an
// existing name (a folder, a file or a link) is never reused.
Result<fs::path> create_receive_folder(const ReceiveEnvironment& env) {
    const fs::path root = env.temp_root();
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return fail(platform::system_error_text(error));
    const std::uint64_t millis = env.now_millis();
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        fs::path dir = root / ("halvorsync-cliprdr-" + std::to_string(millis + attempt));
        auto made = platform::create_private_dir(dir);
        if (!made) return fail(std::move(made.error()));
        if (*made == platform::PrivateDirOutcome::Created) return dir;
    }
    return fail(platform::system_error_text(std::make_error_code(std::errc::file_exists)));
}

Status create_tree(const ReceiveSession& session) {
    std::vector<std::size_t> order(session.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return relative_path_before(session.entries[a].relative_path, session.entries[b].relative_path);
    });
    for (std::size_t index : order) {
        const ReceiveEntry& entry = session.entries[index];
        const std::span<const std::string> parts(entry.parts);
        if (parts.size() > 1)
            if (auto ok = platform::make_dirs_beneath(session.temp_dir, parts.first(parts.size() - 1)); !ok)
                return ok;
        auto made = entry.is_dir ? platform::make_dirs_beneath(session.temp_dir, parts)
                                 : platform::create_empty_file_beneath(session.temp_dir, parts);
        if (!made) return made;
    }
    return {};
}

// The entries of a parsed list, without targets yet. Refuses a name that
// would leave the folder, and a second entry whose components are those of
// an earlier one: both would name the same item on disk. Components are
// compared byte for byte, as Linux file systems tell names apart ("A" and
// "a" are two items, and so are two Unicode spellings of one name).
Result<std::vector<ReceiveEntry>> accept_entries(const std::vector<ParsedDescriptor>& parsed) {
    std::vector<ReceiveEntry> entries;
    std::set<std::vector<std::string>> named;
    for (const ParsedDescriptor& descriptor : parsed) {
        auto name = accept_relative_path(descriptor.relative_path);
        if (!name) return fail("unsafe relative path: " + descriptor.relative_path);
        if (!named.insert(name->parts).second) return fail("duplicate relative path: " + descriptor.relative_path);
        entries.push_back(ReceiveEntry{std::move(name->relative_path), std::move(name->parts), {}, descriptor.size,
                                       descriptor.is_dir});
    }
    return entries;
}

std::vector<ReceivedFile> receive_file_list(const ReceiveSession& session) {
    std::vector<ReceivedFile> files;
    files.reserve(session.entries.size());
    for (std::size_t i = 0; i < session.entries.size(); ++i) {
        const ReceiveEntry& entry = session.entries[i];
        files.push_back(ReceivedFile{static_cast<std::int32_t>(i), entry.relative_path, entry.size, entry.is_dir});
    }
    return files;
}

}  // namespace

ReceiveSlot& process_receive_slot() {
    static ReceiveSlot slot;
    return slot;
}

ReceiveEnvironment default_receive_environment(platform::SystemClipboard& clipboard) {
    ReceiveEnvironment env;
    env.clipboard = &clipboard;
    env.cache = &process_clipboard_cache();
    env.temp_root = [] { return platform::temp_dir(); };
    env.now_millis = [] { return platform::millis_since_epoch(); };
    env.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return env;
}

OrderedJson received_files_json(const std::vector<ReceivedFile>& files) {
    OrderedJson list = OrderedJson::array();
    for (const auto& file : files) {
        OrderedJson item = OrderedJson::object();
        item["index"] = file.index;
        item["relativePath"] = file.relative_path;
        item["size"] = file.size;
        item["isDir"] = file.is_dir;
        list.push_back(std::move(item));
    }
    OrderedJson answer = OrderedJson::object();
    answer["files"] = std::move(list);
    return answer;
}

Result<std::vector<ReceivedFile>> receive_begin(ReceiveSlot& slot, const ReceiveEnvironment& env,
                                                std::string_view format_data_base64) {
    auto bytes = base64::decode_for_page(format_data_base64);
    if (!bytes) return fail(std::move(bytes.error()));
    auto parsed = parse_file_list(*bytes);
    if (!parsed) return fail(std::move(parsed.error()));

    // A well-formed list ends the session before it, whether or not its own
    // begin succeeds.
    end_receive_session(take_session(slot));
    // Every name is checked before anything is created: a refused list
    // leaves nothing on disk.
    auto entries = accept_entries(*parsed);
    if (!entries) return fail(std::move(entries.error()));
    auto dir = create_receive_folder(env);
    if (!dir) return fail(std::move(dir.error()));

    auto session = std::make_shared<ReceiveSession>();
    session->temp_dir = std::move(*dir);
    session->entries = std::move(*entries);
    std::vector<std::string> named_roots;
    for (ReceiveEntry& entry : session->entries) {
        const std::string& first = entry.parts.front();
        if (std::find(named_roots.begin(), named_roots.end(), first) == named_roots.end()) {
            named_roots.push_back(first);
            session->roots.push_back(session->temp_dir / first);
        }
        entry.target = session->temp_dir;
        for (const auto& part : entry.parts) entry.target /= part;
    }
    if (auto made = create_tree(*session); !made) {
        remove_folder(session->temp_dir);  // a begin that fails leaves nothing behind
        return fail(std::move(made.error()));
    }

    auto files = receive_file_list(*session);
    std::shared_ptr<ReceiveSession> overtaken;
    {
        std::lock_guard lock(slot.mutex);
        overtaken = std::exchange(slot.session, std::move(session));
    }
    // A begin that ran beside this one and finished first.
    end_receive_session(std::move(overtaken));
    return files;
}

Status receive_write(ReceiveSlot& slot, std::int32_t list_index, std::uint64_t offset,
                     std::string_view data_base64) {
    auto bytes = base64::decode_for_page(data_base64);
    if (!bytes) return fail(std::move(bytes.error()));
    return receive_write_bytes(slot, list_index, offset, *bytes);
}

Status receive_write_bytes(ReceiveSlot& slot, std::int32_t list_index, std::uint64_t offset,
                           std::span<const std::uint8_t> bytes) {
    std::shared_ptr<ReceiveSession> current;
    {
        std::lock_guard lock(slot.mutex);
        current = slot.session;
    }
    if (!current) return fail(std::string(kNoSession));
    ReceiveSession& session = *current;
    if (list_index < 0 || static_cast<std::size_t>(list_index) >= session.entries.size())
        return fail("invalid receive index " + std::to_string(list_index));
    const ReceiveEntry& entry = session.entries[static_cast<std::size_t>(list_index)];
    if (entry.is_dir) return fail("cannot write directory contents");
    // The list announced the file's size: nothing is written beyond it.
    if (offset > entry.size || bytes.size() > entry.size - offset)
        return fail("write past declared size: offset " + std::to_string(offset) + " length " +
                    std::to_string(bytes.size()) + " size " + std::to_string(entry.size));
    std::lock_guard disk(session.disk);
    if (session.ended) return fail(std::string(kNoSession));
    return platform::write_file_beneath(session.temp_dir, entry.parts, offset, bytes);
}

Result<SyncStatus> receive_commit(ReceiveSlot& slot, const ReceiveEnvironment& env) {
    std::shared_ptr<ReceiveSession> session = take_session(slot);
    if (!session) return fail(std::string(kNoSession));
    mark_ended(*session);  // its files are complete from here on
    std::lock_guard committing(slot.commit);

    std::vector<std::string> root_texts;
    for (const auto& root : session->roots) root_texts.push_back(root.string());

    Result<platform::ClipboardWrite> placed = fail("no paths to place on clipboard");
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        placed = env.clipboard->write_files(root_texts);
        if (placed) break;
        if (attempt + 1 < kClipboardAttempts) env.sleep(std::chrono::milliseconds(30 + 20 * attempt));
    }
    // The received files stay on disk in every case; the answer never says
    // the clipboard holds them when the desktop has not taken them.
    const std::string folder = session->temp_dir.string();
    if (!placed) {
        log_line("[desktop_clipboard] receive_commit OpenClipboard/write failed: " + placed.error());
        return fail("The clipboard could not be set: " + placed.error() + ". The received files are in " +
                    folder + ".");
    }
    if (*placed != platform::ClipboardWrite::Placed) {
        const std::string why =
            *placed == platform::ClipboardWrite::WaitsForFocus
                ? "The desktop did not take the clipboard: no client window has focus, and the desktop takes one "
                  "only from the window in focus."
                : "The desktop did not take the clipboard although a client window has focus: it takes a new one "
                  "only after a click or key press newer than the input behind the clipboard it took last.";
        return fail(why + " The received files are in " + folder +
                    ". They go on the clipboard at the next click, key press or focus in a client window within " +
                    std::to_string(platform::kWaitingListMinutes) +
                    " minutes, unless another program sets the clipboard first.");
    }

    // Still under the commit lock: commit first, cache second.
    // A received list is not assessed: caching it cannot fail.
    SyncStatus status = cache_clipboard_paths(*env.cache, root_texts, ClipboardSource::Received).value();
    status.paths = std::move(root_texts);
    return status;
}

void receive_abort(ReceiveSlot& slot) { end_receive_session(take_session(slot)); }

}  // namespace mv::clipboard
