#pragma once
// Shared by the desktop file tests: a fresh temporary folder per test, small
// file helpers, and calls through the command routes as a page makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/command_table.hpp"
#include "desktop_files/routes.hpp"
#include "desktop_files/stores.hpp"
#include "fake_dialogs.hpp"

namespace mv::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void make_fifo(const fs::path& path) {
    const std::string command = "mkfifo '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// A temporary folder (canonical path) removed after the test, and the
// command routes wired to fresh stores and scripted dialogs.
class DesktopFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("mv-desktop-files-") + info->test_suite_name() + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dir_ = fs::canonical(dir_);
        add_desktop_files_routes(table_, files_, downloads_, dialogs_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
    }

    fs::path at(std::string_view relative) const { return dir_ / relative; }

    // Runs a command's route with an argument object, as the dispatcher does
    // for a page of the window labelled window.
    Answer call(std::string_view command, const Json& args, std::string_view window = "main") {
        const CommandRoute* route = table_.find(command);
        if (route == nullptr) return fail("no route for " + std::string(command));
        shell::CommandCall call_data;
        call_data.window_label = std::string(window);
        call_data.command = std::string(command);
        call_data.payload = args;
        return route->run(call_data);
    }

    // The answer's compact JSON text, or "error: <text>".
    std::string call_text(std::string_view command, const Json& args) {
        auto answer = call(command, args);
        if (!answer) return "error: " + answer.error();
        return dump_compact(*answer);
    }

    fs::path dir_;
    CommandTable table_;
    DesktopFileStore files_;
    DesktopDownloadStore downloads_;
    FakeDialogs dialogs_;
};

}  // namespace mv::testing
