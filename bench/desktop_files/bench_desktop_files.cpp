// Benchmark (not a test): the desktop file commands' own cost, in process
// through their routes, beside the plain work they cannot avoid, in one run:
//   read   desktop_read_file_chunk over a large file in 1 MiB chunks (the
//          JSON text of the arguments parsed, the answer written as the
//          bridge's envelope, as the page receives it) against a plain
//          Base64 encode of the same bytes held in memory;
//   write  desktop_download_write with dataBase64 (arguments as JSON text)
//          against a plain Base64 decode and write of the same text;
//   walk   desktop_walk_paths over a tree of 100,000 entries (answer as the
//          page receives it) against `find -printf '%s %T@'` of the tree.
// Each figure is the best of three runs with the page cache warm; the
// "route" lines take the bridge's JSON text out, to show where time goes.
//
//   bench_desktop_files [megabytes=256] [walk entries=100000] [folder=system temp] [part=all|read|write|walk]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop_files/fake_dialogs.hpp"
#include "desktop_files/routes.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "shell/bridge_protocol.hpp"
#include "support/base64.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 1024 * 1024;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_desktop_files: %s\n", what.c_str());
    std::exit(1);
}

// Best of three runs, in seconds.
double best_seconds(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::size_t sink = 0;

mv::shell::CommandCall call_of(const char* command, mv::Json args) {
    mv::shell::CommandCall call;
    call.window_label = "main";
    call.command = command;
    call.payload = std::move(args);
    return call;
}

mv::Answer run(const mv::CommandTable& table, const mv::shell::CommandCall& call) {
    auto answer = table.find(call.command)->run(call);
    if (!answer) die(call.command + ": " + answer.error());
    return answer;
}

// Calls a route the way the bridge does: the arguments' JSON text parsed,
// the answer written as the page's envelope.
std::string call_as_page(const mv::CommandTable& table, const char* command, const std::string& args_text) {
    auto args = mv::parse_json(args_text);
    if (!args) die(args.error());
    return mv::shell::answer_envelope(run(table, call_of(command, std::move(*args))));
}

std::string handle_of(const std::string& envelope) {
    return mv::Json::parse(envelope)["value"]["handle"];
}

void line(const char* what, double seconds, double baseline, std::size_t bytes) {
    if (bytes > 0) {
        std::printf("  %-44s %8.3f s %9.1f MB/s   x%.2f\n", what, seconds, static_cast<double>(bytes) / 1e6 / seconds,
                    seconds / baseline);
    } else {
        std::printf("  %-44s %8.3f s                  x%.2f\n", what, seconds, seconds / baseline);
    }
}

void bench_read(const mv::CommandTable& table, const fs::path& source, std::size_t total) {
    std::vector<std::uint8_t> contents(total);
    {
        auto file = mv::platform::open_for_reading(source);
        if (!file) die(file.error());
        for (std::size_t done = 0; done < total;) {
            auto got = file->read_some(std::span(contents).subspan(done));
            if (!got || *got == 0) die("short read of the source");
            done += *got;
        }
    }
    const double plain = best_seconds([&] {
        for (std::size_t offset = 0; offset < total; offset += kChunk)
            sink += mv::base64::encode(std::span(contents).subspan(offset, kChunk)).size();
    });
    const std::string handle =
        handle_of(call_as_page(table, "desktop_open_file", mv::dump_compact(mv::Json{{"path", source.string()}})));
    const double page = best_seconds([&] {
        for (std::size_t offset = 0; offset < total; offset += kChunk) {
            const std::string args =
                mv::dump_compact(mv::Json{{"handle", handle}, {"offset", offset}, {"length", kChunk}});
            sink += call_as_page(table, "desktop_read_file_chunk", args).size();
        }
    });
    const double route = best_seconds([&] {
        for (std::size_t offset = 0; offset < total; offset += kChunk) {
            const auto answer = run(table, call_of("desktop_read_file_chunk",
                                                   {{"handle", handle}, {"offset", offset}, {"length", kChunk}}));
            sink += std::get<mv::RawBytes>(*answer).bytes.size();  // the bytes the page gets as Base64 text
        }
    });
    std::printf("read: %zu MiB in 1 MiB chunks\n", total / kChunk);
    line("plain Base64 encode of the bytes in memory", plain, plain, total);
    line("desktop_read_file_chunk, answer as the page", page, plain, total);
    line("  the route alone (no JSON text in or out)", route, plain, total);
}

std::vector<std::uint8_t> sample_piece() {
    std::vector<std::uint8_t> piece(kChunk);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return piece;
}

void make_file(const fs::path& path, std::size_t total) {
    const auto piece = sample_piece();
    auto file = mv::platform::open_for_writing(path, mv::platform::WriteMode::Truncate);
    if (!file) die(file.error());
    for (std::size_t done = 0; done < total; done += kChunk)
        if (auto written = mv::platform::write_all(*file, piece); !written) die(written.error());
}

void bench_write(const mv::CommandTable& table, const fs::path& folder, std::size_t total) {
    const std::string text = mv::base64::encode(sample_piece());
    const fs::path plain_target = folder / "plain.bin";
    const fs::path target = folder / "target.bin";

    const double plain = best_seconds([&] {
        auto file = mv::platform::open_for_writing(plain_target, mv::platform::WriteMode::Truncate);
        if (!file) die(file.error());
        for (std::size_t done = 0; done < total; done += kChunk) {
            auto bytes = mv::base64::decode(text);
            if (!bytes) die(bytes.error());
            if (auto written = mv::platform::write_all(*file, *bytes); !written) die(written.error());
        }
        if (auto closed = file->close(); !closed) die(closed.error());
    });
    auto through = [&](bool as_text) {
        const std::string handle = handle_of(call_as_page(
            table, "desktop_download_begin", mv::dump_compact(mv::Json{{"absolutePath", target.string()}})));
        const mv::Json args = {{"handle", handle}, {"dataBase64", text}};
        const std::string args_text = mv::dump_compact(args);
        const auto call = call_of("desktop_download_write", args);
        for (std::size_t done = 0; done < total; done += kChunk) {
            if (as_text) {
                sink += call_as_page(table, "desktop_download_write", args_text).size();
            } else {
                sink += std::get<mv::OrderedJson>(*run(table, call)).is_null();
            }
        }
        call_as_page(table, "desktop_download_finish", mv::dump_compact(mv::Json{{"handle", handle}}));
    };
    const double page = best_seconds([&] { through(true); });
    const double route = best_seconds([&] { through(false); });
    std::printf("write: %zu MiB in 1 MiB pieces\n", total / kChunk);
    line("plain Base64 decode and write", plain, plain, total);
    line("desktop_download_write, arguments as JSON text", page, plain, total);
    line("  the route alone (arguments already parsed)", route, plain, total);
}

// A tree of about `entries` entries: folders of 1,000 empty files each.
void make_tree(const fs::path& root, std::size_t entries) {
    fs::create_directories(root);
    std::size_t made = 0;
    for (std::size_t f = 0; made < entries; ++f) {
        const fs::path sub = root / ("folder-" + std::to_string(f));
        fs::create_directory(sub);
        ++made;
        for (std::size_t i = 0; i < 999 && made < entries; ++i, ++made) {
            auto file = mv::platform::open_for_writing(sub / ("file-" + std::to_string(i) + ".dat"),
                                                       mv::platform::WriteMode::Truncate);
            if (!file) die(file.error());
        }
    }
}

void bench_walk(const mv::CommandTable& table, const fs::path& root, std::size_t entries) {
    const std::string find = "find '" + root.string() + "' -printf '%s %T@\\n' > /dev/null";
    const double plain = best_seconds([&] {
        if (std::system(find.c_str()) != 0) die("find failed");
    });
    const std::string args = mv::dump_compact(mv::Json{{"path", root.string()}});
    const double page = best_seconds([&] { sink += call_as_page(table, "desktop_walk_paths", args).size(); });
    const auto call = call_of("desktop_walk_paths", {{"path", root.string()}});
    const double route = best_seconds([&] { sink += std::get<mv::JsonText>(*run(table, call)).text.size(); });
    std::printf("walk: %zu entries\n", entries);
    line("find -printf '%s %T@'", plain, plain, 0);
    line("desktop_walk_paths, answer as the page", page, plain, 0);
    line("  the route alone (no JSON text out)", route, plain, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const std::size_t walk_entries = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    const fs::path folder = (argc > 3 ? fs::path(argv[3]) : mv::platform::temp_dir()) / "mv-bench-desktop-files";
    const std::string part = argc > 4 ? argv[4] : "all";
    const auto wanted = [&](const char* name) { return part == "all" || part == name; };
    const std::size_t total = megabytes * kChunk;
    fs::remove_all(folder);
    fs::create_directories(folder);

    mv::CommandTable table;
    mv::DesktopFileStore files;
    mv::DesktopDownloadStore downloads;
    mv::testing::FakeDialogs dialogs;  // never shown: the benchmark opens none
    mv::add_desktop_files_routes(table, files, downloads, dialogs);

    std::printf("desktop files, in process through the routes; best of 3; x = time against the plain work\n");
    // The write leaves the file the read reads.
    if (wanted("write")) bench_write(table, folder, total);
    if (wanted("read")) {
        if (!wanted("write")) make_file(folder / "target.bin", total);
        bench_read(table, folder / "target.bin", total);
    }
    if (wanted("walk")) {
        make_tree(folder / "tree", walk_entries);
        bench_walk(table, folder / "tree", walk_entries);
    }
    std::printf("(checksum %zu)\n", sink % 10);
    fs::remove_all(folder);
    return 0;
}
