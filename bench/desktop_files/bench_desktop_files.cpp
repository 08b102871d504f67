// Benchmark (not a test): how fast a page can read a large file through
// desktop_read_file_chunk and write one through desktop_download_write,
// beside the raw disk read and write of the same file on this machine.
// The commands run in process through their routes, with the JSON text of
// the arguments parsed and the answer written as the bridge would.
//
//   bench_desktop_files [megabytes=256] [folder=system temp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop_files/routes.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "support/base64.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 1024 * 1024;

// Dialogs are not part of this benchmark.
class NoDialogs final : public mv::platform::FileDialogs {
public:
    std::future<std::optional<mv::platform::PathList>> open_files() override { return none<mv::platform::PathList>(); }
    std::future<std::optional<fs::path>> pick_folder() override { return none<fs::path>(); }
    std::future<std::optional<fs::path>> save_file(std::string) override { return none<fs::path>(); }

private:
    template <class T>
    static std::future<std::optional<T>> none() {
        std::promise<std::optional<T>> promise;
        promise.set_value(std::nullopt);
        return promise.get_future();
    }
};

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

// Calls a route the way the bridge does: JSON text in, JSON text out.
std::string call(const mv::CommandTable& table, const char* command, const std::string& args_text) {
    auto args = mv::parse_json(args_text);
    if (!args) die(args.error());
    mv::shell::CommandCall call;
    call.command = command;
    call.payload = std::move(*args);
    auto answer = table.find(command)->run(call);
    if (!answer) die(std::string(command) + ": " + answer.error());
    return mv::dump_compact(*answer);
}

void report(const char* what, std::size_t bytes, double raw, double routed) {
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-8s raw %9.1f MB/s   command %9.1f MB/s   ratio %.3f\n", what, mb / raw, mb / routed,
                raw / routed);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const fs::path folder = (argc > 2 ? fs::path(argv[2]) : mv::platform::temp_dir()) / "mv-bench-desktop-files";
    const std::size_t total = megabytes * kChunk;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path source = folder / "source.bin";
    const fs::path target = folder / "target.bin";

    std::vector<std::uint8_t> piece(kChunk);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::string piece_base64 = mv::base64::encode(piece);

    mv::CommandTable table;
    mv::DesktopFileStore files;
    mv::DesktopDownloadStore downloads;
    NoDialogs dialogs;
    mv::add_desktop_files_routes(table, files, downloads, dialogs);

    // Raw write: the same pieces straight to the file.
    const double raw_write = best_seconds([&] {
        auto file = mv::platform::open_for_writing(source, mv::platform::WriteMode::Truncate);
        if (!file) die(file.error());
        for (std::size_t done = 0; done < total; done += kChunk)
            if (auto written = mv::platform::write_all(*file, piece); !written) die(written.error());
        if (auto closed = file->close(); !closed) die(closed.error());
    });

    // Through the commands: begin, a Base64 piece per call, finish.
    const double routed_write = best_seconds([&] {
        const std::string begun =
            call(table, "desktop_download_begin", mv::dump_compact(mv::Json{{"absolutePath", target.string()}}));
        const std::string handle = mv::Json::parse(begun)["handle"];
        const std::string args = mv::dump_compact(mv::Json{{"handle", handle}, {"dataBase64", piece_base64}});
        for (std::size_t done = 0; done < total; done += kChunk) call(table, "desktop_download_write", args);
        call(table, "desktop_download_finish", mv::dump_compact(mv::Json{{"handle", handle}}));
    });

    // Raw read of the same file in the same chunk size.
    std::size_t sink = 0;
    const double raw_read = best_seconds([&] {
        auto file = mv::platform::open_for_reading(source);
        if (!file) die(file.error());
        std::vector<std::uint8_t> buffer(kChunk);
        for (;;) {
            auto got = file->read_some(buffer);
            if (!got) die(got.error());
            if (*got == 0) break;
            sink += buffer[0];
        }
    });

    // Through the command: open, chunk by chunk as Base64, release.
    const double routed_read = best_seconds([&] {
        const std::string opened =
            call(table, "desktop_open_file", mv::dump_compact(mv::Json{{"path", source.string()}}));
        const std::string handle = mv::Json::parse(opened)["handle"];
        for (std::size_t offset = 0; offset < total; offset += kChunk) {
            const std::string answer = call(
                table, "desktop_read_file_chunk",
                mv::dump_compact(mv::Json{{"handle", handle}, {"offset", offset}, {"length", kChunk}}));
            sink += answer.size();
        }
        call(table, "desktop_release_file_handles", mv::dump_compact(mv::Json{{"handles", {handle}}}));
    });

    std::printf("desktop files: %zu MiB in 1 MiB pieces, best of 3, in process through the routes\n", megabytes);
    report("read", total, raw_read, routed_read);
    report("write", total, raw_write, routed_write);
    std::printf("(ratio = command throughput / raw throughput; checksum %zu)\n", sink % 10);
    fs::remove_all(folder);
    return 0;
}
