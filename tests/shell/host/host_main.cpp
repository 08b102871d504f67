// A small host of the GTK shell for trying the bridge by hand and in the
// shell's own tests: one window labelled "main" on the given address, whose
// origin is granted like a panel's, and a few commands answered at once, from
// a worker thread, or with an error.
//   mv-shell-test-host <url>
#include <cstdio>
#include <iostream>
#include <thread>

#include "permissions/app_context.hpp"
#include "permissions/panel_grant.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: mv-shell-test-host <url>\n";
        return 2;
    }
    const std::string url = argv[1];
    mv::shell::GtkShellOptions options;
    options.app_identifier = "com.halvorsync.mirovane";
    options.user_data_folder = std::getenv("XDG_DATA_HOME") != nullptr ? std::getenv("XDG_DATA_HOME") : "/tmp";
    std::shared_ptr<mv::permissions::PermissionAuthority> authority = mv::permissions::make_builtin_authority();
    if (url.starts_with("http")) {
        if (auto granted = mv::permissions::grant_panel_capability(*authority, url); !granted) {
            std::cerr << "cannot grant " << url << ": " << granted.error() << "\n";
            return 1;
        }
    }
    options.authority = authority;
    options.default_icon = mv::permissions::default_window_icon();
    auto created = mv::shell::create_gtk_shell(options);
    if (!created) {
        std::cerr << "error while running the test host: " << created.error() << "\n";
        return 1;
    }
    mv::shell::GtkShell& shell = **created;
    shell.set_command_handler([&shell](mv::shell::CommandCall call) {
        if (call.command == "get_client_info") {
            call.answer(mv::OrderedJson{{"build", "0.1.0-production"}, {"client", "mirovane-desktop"}});
        } else if (call.command == "get_system_locale") {
            std::thread([call] { call.answer(mv::OrderedJson("xx-YY")); }).detach();
        } else if (call.command == "get_config") {
            call.answer(mv::fail("Failed to read config: plain text"));
        } else if (call.command == "close_current_window") {
            if (auto closed = shell.close(call.window_label); !closed) call.answer(mv::fail(closed.error()));
            else call.answer(mv::OrderedJson(nullptr));
        } else {
            return false;
        }
        return true;
    });
    return shell.run([&shell, url]() -> mv::Status {
        mv::shell::WindowSpec spec;
        spec.label = "main";
        spec.url = url;
        spec.title = "Shell test host";
        return shell.build_window(spec);
    });
}
