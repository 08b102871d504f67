/*
 * Builds an App in process against a temporary folder that XDG_CONFIG_HOME points into, a
 * FakeShell, and three lambdas standing in for the grant, the probe and the withdrawal. Each
 * lambda records its calls under one mutex and answers from data the test sets up. The App's
 * routes go into a table that the dispatcher serves, and tests drive it through call() and then
 * read the recorded lists. Members are initialised in declaration order: the environment is set
 * before the App exists, the recorded fields exist before the lambdas can use them, and the table
 * exists before the dispatcher.
 */
#pragma once
// The application's own commands in process: a temporary configuration
// folder (XDG_CONFIG_HOME), a fake shell, a recorded grant, a scripted probe,
// and the dispatcher over the commands of this component.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "lib/app_routes.hpp"
#include "lib/call_recorder.hpp"
#include "lib/dispatcher.hpp"
#include "lib/fake_shell.hpp"
#include "platform/environment.hpp"

namespace mv::test {

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
public:
    // old_ stays empty when the variable was absent, so the destructor removes it instead of
    // restoring it. A present variable is restored to the value read here.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (platform::env_present(name_)) old_ = platform::env_get(name_).value_or("");
        if (value) {
            platform::env_set(name_, *value);
        } else {
            platform::env_remove(name_);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            platform::env_set(name_, *old_);
        } else {
            platform::env_remove(name_);
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::filesystem::path make_temp_dir(const char* tag) {
    // mkdtemp needs a writable, NUL-terminated buffer, which is why the string is copied into one.
    // For the tag "mv-lib-test" the pattern ends in "mv-lib-test-XXXXXX", with the X's filled in
    // place.
    std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    // Parent folders are created so a test can place a config file before the App has made its
    // folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AppFixture : public ::testing::Test {
protected:
    AppFixture()
        : root_(make_temp_dir("mv-lib-test")),
          config_home_("XDG_CONFIG_HOME", (root_ / "config").string()),
          app_{shell, "com.halvorsync.mirovane",
               [this](std::string_view url) -> Status {
                   std::lock_guard lock(mutex_);
                   grants.emplace_back(url);
                   if (url.find("://") == std::string_view::npos) return fail("Invalid server URL");
                   return {};
               },
               [this](std::string_view text, bool strict) {
                   std::lock_guard lock(mutex_);
                   // Each probe is recorded with its mode. Text that add_panel never registered
                   // comes back as a failure whose normalized URL is the text unchanged.
                   probes.push_back(std::string(text) + (strict ? " strict" : " lenient"));
                   auto it = panels.find(std::string(text));
                   if (it != panels.end()) return it->second;
                   probe::ProbeResult result;
                   result.normalized_url = std::string(text);
                   result.error = "Not a Halvorsync panel";
                   return result;
               },
               [this](std::optional<std::string_view> keep_url) {
                   std::lock_guard lock(mutex_);
                   withdrawals.push_back(keep_url ? "all but " + std::string(*keep_url) : "all");
                   // Answers with whatever withdrawn_origins holds when the withdrawal is made.
                   return withdrawn_origins;
               }} {
        // Runs in the body because table_ is declared after app_ and is only ready here.
        add_app_routes(table_, app_);
    }
    // The folder goes before the members are destroyed; config_home_ then restores the variable.
    ~AppFixture() override { std::filesystem::remove_all(root_); }

    std::filesystem::path config_file() const {
        return root_ / "config" / "com.halvorsync.mirovane" / "config.json";
    }

    // Makes the scripted probe accept text as a panel at normalized.
    void add_panel(const std::string& text, const std::string& normalized) {
        probe::ProbeResult result;
        result.ok = true;
        result.normalized_url = normalized;
        result.product = "Halvorsync";
        panels[text] = result;
    }

    // Calls a command through the dispatcher and waits for its answer.
    std::string call(const std::string& command, Payload payload = Json::object(),
                     const std::string& window = "main") {
        auto [c, responder] = make_call(command, std::move(payload), window);
        // "not handled" means the dispatcher refused the call, and no wait happens then. Otherwise
        // this blocks until the responder has an answer.
        if (!dispatcher_.invoke_dispatch(c)) return "not handled";
        return show(responder->wait());
    }

    std::vector<std::string> recorded_grants() {
        std::lock_guard lock(mutex_);
        return grants;
    }
    std::vector<std::string> recorded_probes() {
        std::lock_guard lock(mutex_);
        return probes;
    }
    std::vector<std::string> recorded_withdrawals() {
        std::lock_guard lock(mutex_);
        return withdrawals;
    }

    std::filesystem::path root_;
    ScopedEnv config_home_;
    FakeShell shell;
    std::mutex mutex_;
    std::vector<std::string> grants;
    std::vector<std::string> probes;
    std::vector<std::string> withdrawals;  // "all" or "all but <address>"
    std::vector<std::string> withdrawn_origins;  // what each withdrawal answers
    // Keyed by the exact text the probe receives, before any normalising.
    std::map<std::string, probe::ProbeResult> panels;
    App app_;
    CommandTable table_;
    Dispatcher dispatcher_{table_};
};

}  // namespace mv::test
