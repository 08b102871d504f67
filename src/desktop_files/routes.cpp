#include "desktop_files/routes.hpp"

#include <algorithm>
#include <optional>

#include "desktop_files/directory_commands.hpp"
#include "desktop_files/download_commands.hpp"
#include "desktop_files/file_commands.hpp"
#include "desktop_files/picker_commands.hpp"

namespace mv {
namespace {

using namespace desktop_files;

// Reads and writes up to this size may be done where the call arrives,
// sparing them the hop to a worker and back, which costs them more than
// the work.
constexpr std::size_t kSmallPiece = 64 * 1024;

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

OrderedJson to_json(const std::optional<PickedFolder>& folder) {
    return folder ? desktop_files::to_json(*folder) : OrderedJson(nullptr);
}

}  // namespace

void add_desktop_files_routes(CommandTable& table, DesktopFileStore& files, DesktopDownloadStore& downloads,
                              platform::FileDialogs& dialogs) {
    // File-system work that needs no dialog: off the UI thread, in the
    // calling window's order.
    const auto blocking = CommandKind::Blocking;

    table.add("desktop_open_file", CommandKind::Task, [&files](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(open_file(files, *path));
    });

    table.add("desktop_open_paths", blocking, [&files](const shell::CommandCall& call) -> Answer {
        auto paths = call.args().text_list("paths");
        if (!paths) return fail(std::move(paths.error()));
        return OrderedJson(desktop_files::to_json(open_paths(files, *paths)));
    });

    table.add(
        "desktop_read_file_chunk", blocking,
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
        },
        // A small chunk that memory holds is read where the call arrives.
        [&files](const shell::CommandCall& call) -> std::optional<Answer> {
            auto chunk = chunk_read_of(call);
            if (!chunk || chunk->length == 0 || chunk->length > kSmallPiece || !call.responder) return std::nullopt;
            const std::span<std::uint8_t> room = call.responder->bytes_room(chunk->length);
            if (room.size() < chunk->length) return std::nullopt;
            auto got = read_file_chunk_in_memory(files, chunk->handle, chunk->offset, chunk->length, room);
            if (!got) return std::nullopt;
            if (!*got) return Answer(fail(std::move(got->error())));
            return Answer(RoomBytes{**got});
        });

    table.add("desktop_release_file_handles", blocking, [&files](const shell::CommandCall& call) -> Answer {
        auto handles = call.args().text_list("handles");
        if (!handles) return fail(std::move(handles.error()));
        release_file_handles(files, *handles);
        return OrderedJson(nullptr);
    });

    table.add("desktop_list_directory", blocking, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(list_directory(*path));
    });

    table.add("desktop_walk_paths", blocking, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        auto text = walk_paths(*path);
        if (!text) return fail(std::move(text.error()));
        return JsonText{std::move(*text)};
    });

    table.add("desktop_mkdir_p", blocking, [](const shell::CommandCall& call) -> Answer {
        auto path = call.args().text("path");
        if (!path) return fail(std::move(path.error()));
        return answer_of(make_directories(*path));
    });

    table.add("desktop_download_begin", CommandKind::Task,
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
                  return answer_of(download_begin(downloads, dialogs, begin, call.window_label));
              });

    table.add(
        "desktop_download_write", blocking,
        [&downloads](const shell::CommandCall& call) -> Answer {
            const ArgReader args = call.args();
            auto handle = args.text("handle");
            if (!handle) return fail(std::move(handle.error()));
            if (call.write_data) return answer_of(download_write_bytes(downloads, *handle, *call.write_data));
            auto data = args.text("dataBase64");
            if (!data) return fail(std::move(data.error()));
            return answer_of(download_write(downloads, *handle, *data));
        },
        // A small piece the bridge carried as bytes is written where the
        // call arrives.
        [&downloads](const shell::CommandCall& call) -> std::optional<Answer> {
            if (!call.write_data || call.write_data->size() > kSmallPiece) return std::nullopt;
            auto handle = call.args().text("handle");
            if (!handle) return std::nullopt;
            auto written = download_write_bytes_now(downloads, *handle, *call.write_data);
            if (!written) return std::nullopt;
            return answer_of(*written);
        });

    table.add("desktop_download_finish", blocking, [&downloads](const shell::CommandCall& call) -> Answer {
        auto handle = call.args().text("handle");
        if (!handle) return fail(std::move(handle.error()));
        return answer_of(download_finish(downloads, *handle));
    });

    table.add("desktop_download_abort", blocking, [&downloads](const shell::CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto handle = args.text("handle");
        if (!handle) return fail(std::move(handle.error()));
        auto delete_file = args.optional_boolean("deleteFile");
        if (!delete_file) return fail(std::move(delete_file.error()));
        download_abort(downloads, *handle, delete_file->value_or(true));
        return OrderedJson(nullptr);
    });

    // The dialogs are kept above the calling window, named by the host.
    table.add("desktop_pick_files", CommandKind::Task, [&files, &dialogs](const shell::CommandCall& call) -> Answer {
        return answer_of(pick_files(files, dialogs, call.window_label));
    });

    table.add("desktop_pick_folder", CommandKind::Task, [&dialogs](const shell::CommandCall& call) -> Answer {
        auto folder = pick_folder(dialogs, call.window_label);
        if (!folder) return fail(std::move(folder.error()));
        return to_json(*folder);
    });

    table.add("desktop_save_download", CommandKind::Task, [&dialogs](const shell::CommandCall& call) -> Answer {
        const ArgReader args = call.args();
        auto file_name = args.text("fileName");
        if (!file_name) return fail(std::move(file_name.error()));
        auto data = args.byte_list("data");
        if (!data) return fail(std::move(data.error()));
        return answer_of(save_download(dialogs, call.window_label, *file_name, *data));
    });
}

}  // namespace mv
