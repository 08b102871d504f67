#include "desktop_files/routes.hpp"

#include <algorithm>
#include <optional>

#include "desktop_files/directory_commands.hpp"
#include "desktop_files/download_commands.hpp"
#include "desktop_files/early_write_answer.hpp"
#include "desktop_files/file_commands.hpp"
#include "desktop_files/picker_commands.hpp"

namespace mv {
namespace {

using namespace desktop_files;

// Answers a command's result: its value as JSON, or its error text.
template <class T>
Answer answer_of(Result<T> result) {
    if (!result) return fail(std::move(result.error()));
    return OrderedJson(to_json(*result));
}

Answer answer_of(Status status) {
    if (!status) return fail(std::move(status.error()));
    return OrderedJson(nullptr);
}

// The arguments of desktop_read_file_chunk.
struct ChunkRead {
    std::string handle;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

Result<ChunkRead> chunk_read_of(const shell::CommandCall& call) {
    const ArgReader args = call.args();
    auto handle = args.text("handle");
    if (!handle) return fail(std::move(handle.error()));
    auto offset = args.u64("offset");
    if (!offset) return fail(std::move(offset.error()));
    auto length = args.u32("length");
    if (!length) return fail(std::move(length.error()));
    return ChunkRead{std::move(*handle), *offset, *length};
}

// The document a call came from, which owns what the call opens.
std::string owner_of(const shell::CommandCall& call) { return call.document_key(); }

OrderedJson to_json(const std::optional<PickedFolder>& folder) {
    return folder ? desktop_files::to_json(*folder) : OrderedJson(nullptr);
}

}  // namespace

void add_desktop_files_routes(CommandTable& table, DesktopFileStore& files, DesktopDownloadStore& downloads,
                              platform::FileDialogs& dialogs) {
    // Every command here works on files: on the file pool, never on the UI
    // thread or a worker. The calls of one download, or of one file's reads,
    // keep the page's order; folder work keeps the order of the page's calls
    // on the same path text; an open, a begin or a release waits for nothing
    // else, so a stuck path holds only the calls that name it. Releases, a
    // download's finish and abort are closes: they never wait behind the
    // document's other calls for a thread of the pool.
    const CommandOrder by_handle = order_by_text("handle");
    const CommandOrder by_path = order_by_text("path");

    table.add_files("desktop_open_file", unordered(), [&files](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(open_file(files, *path, owner_of(call)));
    });

    table.add_files("desktop_open_paths", unordered(), [&files](const shell::CommandCall& call) -> Answer {
        auto paths = call.args().text_list("paths");
        if (!paths) return fail(std::move(paths.error()));
        auto entries = open_paths(files, *paths, owner_of(call));
        if (!entries) return fail(std::move(entries.error()));
        return OrderedJson(desktop_files::to_json(*entries));
    });

    table.add_files(
        "desktop_read_file_chunk", by_handle,
        [&files](const shell::CommandCall& call) -> Answer {
            auto chunk = chunk_read_of(call);
            if (!chunk) return fail(std::move(chunk.error()));
            // The bytes go to the page as bytes; it receives their Base64 text.
            // They are read straight into the room the bridge lends, if any.
            const std::size_t count = std::min<std::size_t>(chunk->length, kMaxChunkBytes);
            if (count > 0 && call.responder) {
                const std::span<std::uint8_t> room = call.responder->bytes_room(count);
                if (room.size() >= count) {
                    auto got = read_file_chunk_into(files, chunk->handle, chunk->offset, chunk->length, room);
                    if (!got) return fail(std::move(got.error()));
                    return RoomBytes{*got};
                }
            }
            auto bytes = read_file_chunk_bytes(files, chunk->handle, chunk->offset, chunk->length);
            if (!bytes) return fail(std::move(bytes.error()));
            return RawBytes{std::move(*bytes)};
        });

    table.add_files(
        "desktop_release_file_handles", unordered(),
        [&files](const shell::CommandCall& call) -> Answer {
            auto handles = call.args().text_list("handles");
            if (!handles) return fail(std::move(handles.error()));
            release_file_handles(files, *handles);
            return OrderedJson(nullptr);
        },
        FileShare::Close);

    table.add_files("desktop_list_directory", by_path, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(list_directory(*path));
    });

    table.add_files("desktop_walk_paths", by_path, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        auto text = walk_paths(*path);
        if (!text) return fail(std::move(text.error()));
        return JsonText{std::move(*text)};
    });

    table.add_files("desktop_mkdir_p", by_path, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(make_directories(*path));
    });

    table.add_files("desktop_download_begin", unordered(),
              [&downloads, &dialogs](const shell::CommandCall& call) -> Answer {
                  const ArgReader args = call.args();
                  DownloadBeginArgs begin;
                  auto suggested = args.optional_text("suggestedName");
                  if (!suggested) return fail(std::move(suggested.error()));
                  begin.suggested_name = std::move(*suggested);
                  auto folder = args.optional_text("defaultDir");
                  if (!folder) return fail(std::move(folder.error()));
                  begin.default_dir = std::move(*folder);
                  auto absolute = args.optional_text("absolutePath");
                  if (!absolute) return fail(std::move(absolute.error()));
                  begin.absolute_path = std::move(*absolute);
                  auto offset = args.optional_u64("appendOffset");
                  if (!offset) return fail(std::move(offset.error()));
                  begin.append_offset = offset->value_or(0);
                  return answer_of(download_begin(downloads, dialogs, begin, call.window_label, owner_of(call)));
              });

    table.add_files(
        "desktop_download_write", by_handle,
        [&downloads](const shell::CommandCall& call) -> Answer {
            const ArgReader args = call.args();
            auto handle = args.text("handle");
            if (!handle) return fail(std::move(handle.error()));
            if (call.write_data) return answer_of(download_write_bytes(downloads, *handle, *call.write_data));
            auto data = args.text("dataBase64");
            if (!data) return fail(std::move(data.error()));
            return answer_of(download_write(downloads, *handle, *data));
        },
        FileShare::Counted,
        // A small piece is answered as it joins its download's queue; what
        // becomes of it reaches the page with a later write or the finish.
        [&downloads](shell::CommandCall& call) { answer_write_when_queued(downloads, call); });

    table.add_files("desktop_download_finish", by_handle, [&downloads](const shell::CommandCall& call) -> Answer {
        auto handle = call.args().text("handle");
        if (!handle) return fail(std::move(handle.error()));
        return answer_of(download_finish(downloads, *handle));
    }, FileShare::Close);

    table.add_files("desktop_download_abort", by_handle, [&downloads](const shell::CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto handle = args.text("handle");
        if (!handle) return fail(std::move(handle.error()));
        auto delete_file = args.optional_boolean("deleteFile");
        if (!delete_file) return fail(std::move(delete_file.error()));
        download_abort(downloads, *handle, delete_file->value_or(true));
        return OrderedJson(nullptr);
    }, FileShare::Close);

    // The dialogs are kept above the calling window, named by the host; what
    // is chosen is then looked at, or written, on the same thread.
    table.add_files("desktop_pick_files", unordered(), [&files, &dialogs](const shell::CommandCall& call) -> Answer {
        return answer_of(pick_files(files, dialogs, call.window_label, owner_of(call)));
    });

    table.add_files("desktop_pick_folder", unordered(), [&dialogs](const shell::CommandCall& call) -> Answer {
        auto folder = pick_folder(dialogs, call.window_label);
        if (!folder) return fail(std::move(folder.error()));
        return to_json(*folder);
    });

    table.add_files("desktop_save_download", unordered(), [&dialogs](const shell::CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto file_name = args.text("fileName");
        if (!file_name) return fail(std::move(file_name.error()));
        auto data = args.byte_list("data");
        if (!data) return fail(std::move(data.error()));
        return answer_of(save_download(dialogs, call.window_label, *file_name, *data));
    });
}

}  // namespace mv
