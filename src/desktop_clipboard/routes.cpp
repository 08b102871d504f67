#include "desktop_clipboard/routes.hpp"

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/file_contents.hpp"
#include "desktop_clipboard/receive_session.hpp"

namespace mv {
namespace {

using clipboard::process_clipboard_cache;
using clipboard::process_receive_slot;
using shell::CommandCall;

Answer status_answer(const Result<clipboard::SyncStatus>& status) {
    if (!status) return fail(status.error());
    return clipboard::sync_status_json(*status);
}

Answer text_answer(Result<std::string> text) {
    if (!text) return fail(std::move(text.error()));
    return OrderedJson(std::move(*text));
}

Answer null_answer(const Status& status) {
    if (!status) return fail(status.error());
    return OrderedJson(nullptr);
}

}  // namespace

void add_clipboard_routes(CommandTable& table, platform::SystemClipboard& clipboard) {
    // Every command but the constant format names reads or writes files, or
    // takes the cache or session lock: all of them run off the UI thread.
    // The system clipboard's backend does its own reads and writes on the UI
    // thread. The cache's commands run on the file pool, each on its own:
    // the cache's lock is never held across a file-system call, so a stuck
    // path holds the call that looks at it and no other, and the cache's
    // turns keep the latest change. The receive session's commands keep the
    // window's order, which its pieces need.
    const auto blocking = CommandKind::Blocking;
    const CommandOrder on_its_own = unordered();

    table.add_files("desktop_clipboard_sync", on_its_own, [&clipboard](const CommandCall&) -> Answer {
        return status_answer(clipboard::sync_from_system_clipboard(process_clipboard_cache(), clipboard));
    });
    table.add_files("desktop_clipboard_sync_paths", on_its_own, [](const CommandCall& call) -> Answer {
        auto paths = call.args().text_list("paths");
        if (!paths) return fail(std::move(paths.error()));
        return status_answer(clipboard::cache_clipboard_paths(process_clipboard_cache(), std::move(*paths),
                                                              clipboard::ClipboardSource::Page));
    });
    table.add_files("desktop_clipboard_clear", on_its_own, [](const CommandCall&) -> Answer {
        clipboard::clear_cache(process_clipboard_cache());
        return OrderedJson(nullptr);
    });
    table.add("desktop_clipboard_format_names", CommandKind::Ui,
              [](const CommandCall&) -> Answer { return clipboard::format_names_json(); });
    table.add_files("desktop_clipboard_format_data", on_its_own, [](const CommandCall&) -> Answer {
        return text_answer(clipboard::file_list_base64(process_clipboard_cache()));
    });
    table.add_files("desktop_clipboard_file_contents", on_its_own, [](const CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto list_index = args.i32("listIndex");
        if (!list_index) return fail(std::move(list_index.error()));
        auto dw_flags = args.i32("dwFlags");
        if (!dw_flags) return fail(std::move(dw_flags.error()));
        auto position_low = args.i32("nPositionLow");
        if (!position_low) return fail(std::move(position_low.error()));
        auto position_high = args.i32("nPositionHigh");
        if (!position_high) return fail(std::move(position_high.error()));
        auto cb_requested = args.i32("cbRequested");
        if (!cb_requested) return fail(std::move(cb_requested.error()));
        return text_answer(clipboard::read_file_contents(process_clipboard_cache(), *list_index, *dw_flags,
                                                         *position_low, *position_high, *cb_requested));
    });
    table.add("desktop_clipboard_receive_begin", blocking, [&clipboard](const CommandCall& call) -> Answer {
        auto data = call.args().text("formatDataBase64");
        if (!data) return fail(std::move(data.error()));
        auto files = clipboard::receive_begin(process_receive_slot(), clipboard::default_receive_environment(clipboard),
                                              *data);
        if (!files) return fail(std::move(files.error()));
        return clipboard::received_files_json(*files);
    });
    table.add("desktop_clipboard_receive_write", blocking, [](const CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto list_index = args.i32("listIndex");
        if (!list_index) return fail(std::move(list_index.error()));
        auto offset = args.u64("offset");
        if (!offset) return fail(std::move(offset.error()));
        if (call.write_data) {
            return null_answer(
                clipboard::receive_write_bytes(process_receive_slot(), *list_index, *offset, *call.write_data));
        }
        auto data = args.text("dataBase64");
        if (!data) return fail(std::move(data.error()));
        return null_answer(clipboard::receive_write(process_receive_slot(), *list_index, *offset, *data));
    });
    table.add("desktop_clipboard_receive_commit", blocking, [&clipboard](const CommandCall&) -> Answer {
        auto status = clipboard::receive_commit(process_receive_slot(),
                                                clipboard::default_receive_environment(clipboard));
        if (!status) return fail(std::move(status.error()));
        return status_answer(*status);
    });
    table.add("desktop_clipboard_receive_abort", blocking, [](const CommandCall&) -> Answer {
        clipboard::receive_abort(process_receive_slot());
        return OrderedJson(nullptr);
    });
}

}  // namespace mv
