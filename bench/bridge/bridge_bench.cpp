// The bridge benchmark's client side: in one process, a shell window whose
// page calls commands through the real bridge (extension, user messages,
// access check, dispatcher), and a bare WebKit view whose page calls a
// script-message handler, WebKit's plain page-to-native carrier, as the
// yardstick of the small call. The bare handler answers get_client_info at
// once, answers a chunk read with the Base64 text of the file's bytes and
// writes the bytes of Base64 text it is sent. The plain view's web
// processes also load the yardstick extension (yardstick_extension.cpp), the
// least path from a file to Base64 text in a page. The pages (served by the
// fake panel) time their loops and post the figures back; tools/bench-bridge
// runs and prints them.
//   mv-bench-bridge <bridge page url> <bare page url> <data file> <bare write file>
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

#include "desktop_files/fake_dialogs.hpp"
#include "desktop_files/routes.hpp"
#include "lib/app.hpp"
#include "lib/config_commands.hpp"
#include "lib/dispatcher.hpp"
#include "permissions/app_context.hpp"
#include "permissions/panel_grant.hpp"
#include "shell/command_table.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/base64.hpp"

namespace {

constexpr const char* kClientInfo = R"({"ok":true,"value":{"build":"0.1.0-production","client":"mirovane-desktop"}})";

int bare_read_fd = -1;
int bare_write_fd = -1;

// The bare handler's answer to a page: an envelope as JSON text.
void reply_text(WebKitScriptMessageReply* reply, JSCValue* value, const std::string& text) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

// Messages: "info"; "read <offset> <length>" (answers the Base64 text of the
// bytes in an envelope); "write <Base64 text>" (appends the bytes).
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    gchar* text = jsc_value_to_string(value);
    std::string message = text != nullptr ? text : "";
    g_free(text);
    if (message.starts_with("read ")) {
        unsigned long long offset = 0;
        unsigned long length = 0;
        std::sscanf(message.c_str() + 5, "%llu %lu", &offset, &length);
        std::vector<std::uint8_t> bytes(length);
        const ssize_t got = pread(bare_read_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        reply_text(reply, value, "{\"ok\":true,\"value\":\"" + mv::base64::encode(bytes) + "\"}");
    } else if (message == "rewind") {
        const bool ok = ftruncate(bare_write_fd, 0) == 0 && lseek(bare_write_fd, 0, SEEK_SET) == 0;
        reply_text(reply, value, ok ? "{\"ok\":true,\"value\":null}" : "{\"ok\":false,\"error\":\"rewind\"}");
    } else if (message.starts_with("write ")) {
        auto bytes = mv::base64::decode(std::string_view(message).substr(6));
        bool ok = bytes.has_value();
        if (ok) ok = write(bare_write_fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
        reply_text(reply, value, ok ? "{\"ok\":true,\"value\":null}" : "{\"ok\":false,\"error\":\"write\"}");
    } else {
        reply_text(reply, value, kClientInfo);
    }
    return TRUE;
}

// The yardstick's UI side: a chunk read into one mapped memfd, replied with
// the memfd (see yardstick_extension.cpp).
int yardstick_fd = -1;
void* yardstick_map = MAP_FAILED;
constexpr std::size_t kYardstickBytes = 1024 * 1024;

gboolean on_yardstick_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "yardstick.read") != 0) return FALSE;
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
        got = pread(bare_read_fd, yardstick_map, std::min<guint64>(length, kYardstickBytes), static_cast<off_t>(offset));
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

// A plain view with one message handler, outside the shell.
void open_bare_view(const std::string& url) {
    WebKitSettings* settings = webkit_settings_new();
    turn_off_background_throttling(settings);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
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
    if (argc != 5) {
        std::cerr << "usage: mv-bench-bridge <bridge page url> <bare page url> <data file> <bare write file>\n";
        return 2;
    }
    const std::string bridge_url = argv[1];
    const std::string bare_url = argv[2];
    bare_read_fd = open(argv[3], O_RDONLY | O_CLOEXEC);
    bare_write_fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (bare_read_fd < 0 || bare_write_fd < 0) {
        std::cerr << "cannot open " << argv[3] << " or " << argv[4] << ": " << std::strerror(errno) << "\n";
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

    return shell->run([bridge_url, bare_url]() -> mv::Status {
        mv::shell::WindowSpec spec;
        spec.label = "main";
        spec.url = bridge_url;
        spec.title = "Bridge benchmark";
        if (auto built = shell->build_window(spec); !built) return built;
        webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), MV_BENCH_EXTENSIONS_DIR);
        open_bare_view(bare_url);
        return {};
    });
}
