/*
 * Starts a python3 script from the source tree as a child process, with its standard output on a
 * pipe, and reads the first line as the port it listens on. The destructor sends SIGTERM and waits
 * for the child, so a fake lives exactly as long as its owner. running() is false when the spawn
 * failed or the first line was not a positive number.
 */
#pragma once
// Runs a Python test fake as a child process: it prints its port on its first
// line of output and serves until it is stopped (at destruction).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace mv::test {

// MV_SOURCE_DIR set at run time overrides the path compiled in as MV_TEST_SOURCE_DIR.
inline std::filesystem::path source_dir() {
    const char* dir = std::getenv("MV_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(MV_TEST_SOURCE_DIR);
}

class PythonFake {
public:
    // script: relative to the source tree, e.g. "tests/server_probe/fake_panel.py".
    PythonFake(const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> argv_text{"python3", (source_dir() / script).string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers point into argv_text's strings, which stay alive until posix_spawnp has
        // used them.
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that fgets sees end of file if the child exits
        // without printing.
        close(out[1]);
        if (pid_ > 0) {
            FILE* stream = fdopen(out[0], "r");
            char line[64] = {};
            // Blocks until the first line arrives; e.g. "40123\n" gives port 40123, and
            // non-numeric text gives 0.
            if (stream && std::fgets(line, sizeof line, stream)) port_ = std::atoi(line);
            if (stream) std::fclose(stream);
        } else {
            close(out[0]);
        }
    }
    ~PythonFake() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    PythonFake(const PythonFake&) = delete;
    PythonFake& operator=(const PythonFake&) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace mv::test
