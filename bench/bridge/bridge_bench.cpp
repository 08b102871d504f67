// The bridge benchmark's client side: in one process, a shell window whose
// page calls commands through the real bridge (extension, user messages,
// access check, dispatcher), and a plain WebKit view whose web processes
// load the yardstick extension (yardstick_extension.cpp): the least a web
// extension does over the same carrier, user messages to this process,
// to echo a small call or bring a chunk of a file into the page as Base64
// text. The pages (served by the fake panel) run the steps the driver
// (run_bridge_bench.py) gives them, in turns, and post their figures back.
//   mv-bench-bridge <bridge page url> <yardstick page url> <data file>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "desktop_files/fake_dialogs.hpp"
#include "desktop_files/routes.hpp"
#include "lib/app.hpp"
#include "lib/config_commands.hpp"
#include "lib/dispatcher.hpp"
#include "permissions/app_context.hpp"
#include "permissions/panel_grant.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

int data_fd = -1;

constexpr const char* kClientInfo = R"({"ok":true,"value":{"build":"0.1.0-production","client":"mirovane-desktop"}})";

// The yardstick's UI side, over the carrier the bridge uses (WebKit user
// messages from a web-process extension): "yardstick.echo" is answered at
// once with get_client_info's envelope; "yardstick.read" reads the bytes
// into one mapped memfd and replies with it (see yardstick_extension.cpp).
int yardstick_fd = -1;
void* yardstick_map = MAP_FAILED;
constexpr std::size_t kYardstickBytes = 1024 * 1024;

gboolean on_yardstick_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, "yardstick.echo") == 0) {
        webkit_user_message_send_reply(message, webkit_user_message_new("yardstick.answer", g_variant_new_string(kClientInfo)));
        return TRUE;
    }
    if (g_strcmp0(name, "yardstick.read") != 0) return FALSE;
    guint64 offset = 0;
    guint64 length = 0;
    g_variant_get(webkit_user_message_get_parameters(message), "(tt)", &offset, &length);
    if (yardstick_fd < 0) {
        yardstick_fd = memfd_create("bench-yardstick", MFD_CLOEXEC);
        if (ftruncate(yardstick_fd, kYardstickBytes) == 0) {
            yardstick_map = mmap(nullptr, kYardstickBytes, PROT_READ | PROT_WRITE, MAP_SHARED, yardstick_fd, 0);
        }
    }
    ssize_t got = 0;
    if (yardstick_map != MAP_FAILED) {
        got = pread(data_fd, yardstick_map, std::min<guint64>(length, kYardstickBytes), static_cast<off_t>(offset));
    }
    const int fd = fcntl(yardstick_fd, F_DUPFD_CLOEXEC, 0);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(
                                                 "yardstick.bytes", g_variant_new("(t)", static_cast<guint64>(got > 0 ? got : 0)), fds));
    g_object_unref(fds);
    return TRUE;
}

// The same throttling switches as the shell's windows, so that both loops
// run under the same timer policy.
void turn_off_background_throttling(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string id = webkit_feature_get_identifier(feature);
        if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageCSSAnimationSuspension" ||
            id == "DOMTimersThrottling") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

// A plain view outside the shell, whose web processes load the yardstick
// extension.
void open_yardstick_view(const std::string& url) {
    WebKitSettings* settings = webkit_settings_new();
    turn_off_background_throttling(settings);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_yardstick_message), nullptr);
    g_object_unref(settings);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: mv-bench-bridge <bridge page url> <yardstick page url> <data file>\n";
        return 2;
    }
    const std::string bridge_url = argv[1];
    const std::string yardstick_url = argv[2];
    data_fd = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (data_fd < 0) {
        std::cerr << "cannot open " << argv[3] << ": " << std::strerror(errno) << "\n";
        return 1;
    }

    std::shared_ptr<mv::permissions::PermissionAuthority> authority = mv::permissions::make_builtin_authority();
    if (auto granted = mv::permissions::grant_panel_capability(*authority, bridge_url); !granted) {
        std::cerr << "cannot grant " << bridge_url << ": " << granted.error() << "\n";
        return 1;
    }
    mv::shell::GtkShellOptions options;
    options.app_identifier = "com.halvorsync.mirovane";
    options.user_data_folder = g_get_user_data_dir();
    options.authority = authority;
    auto created = mv::shell::create_gtk_shell(options);
    if (!created) {
        std::cerr << "cannot start the shell: " << created.error() << "\n";
        return 1;
    }
    static std::unique_ptr<mv::shell::GtkShell> shell = std::move(*created);
    static mv::App app{*shell, "com.halvorsync.mirovane", [](std::string_view) { return mv::Status{}; },
                       [](std::string_view, bool) { return mv::probe::ProbeResult{}; }};
    static mv::CommandTable routes;
    mv::add_config_routes(routes, app);
    static mv::DesktopFileStore files;
    static mv::DesktopDownloadStore downloads;
    static mv::testing::FakeDialogs dialogs;  // never shown: the benchmark opens none
    mv::add_desktop_files_routes(routes, files, downloads, dialogs);
    static mv::Dispatcher dispatcher(routes);
    shell->set_command_handler([](mv::shell::CommandCall call) { return dispatcher.invoke_dispatch(std::move(call)); });

    return shell->run([bridge_url, yardstick_url]() -> mv::Status {
        mv::shell::WindowSpec spec;
        spec.label = "main";
        spec.url = bridge_url;
        spec.title = "Bridge benchmark";
        if (auto built = shell->build_window(spec); !built) return built;
        webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), MV_BENCH_EXTENSIONS_DIR);
        open_yardstick_view(yardstick_url);
        return {};
    });
}
