// The bridge benchmark's client side: in one process, a shell window whose
// page calls get_client_info through the real bridge, access check and
// dispatcher, and a bare WebKit view whose page calls a message handler that
// answers at once. The pages (served by the fake panel) time their loops and
// post the figures back; tools/bench-bridge runs and prints them.
//   mv-bench-bridge <bridge page url> <bare page url>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <string>

#include "lib/app.hpp"
#include "shell/command_table.hpp"
#include "lib/config_commands.hpp"
#include "lib/dispatcher.hpp"
#include "permissions/app_context.hpp"
#include "permissions/panel_grant.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

constexpr const char* kClientInfo = R"({"ok":true,"value":{"build":"0.1.0-production","client":"mirovane-desktop"}})";

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kClientInfo);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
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
    g_object_unref(settings);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mv-bench-bridge <bridge page url> <bare page url>\n";
        return 2;
    }
    const std::string bridge_url = argv[1];
    const std::string bare_url = argv[2];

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
    static mv::Dispatcher dispatcher(routes, *shell);
    shell->set_command_handler([](mv::shell::CommandCall call) { return dispatcher.invoke_dispatch(std::move(call)); });

    return shell->run([bridge_url, bare_url]() -> mv::Status {
        mv::shell::WindowSpec spec;
        spec.label = "main";
        spec.url = bridge_url;
        spec.title = "Bridge benchmark";
        if (auto built = shell->build_window(spec); !built) return built;
        open_bare_view(bare_url);
        return {};
    });
}
