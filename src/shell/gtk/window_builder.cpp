// Building one labelled window with its webview from a WindowSpec.
#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/environment.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// What a hidden page would otherwise have slowed down or suspended.
constexpr std::string_view kThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageCSSAnimationSuspension",
    "DOMTimersThrottling",
};

// Developer tools ("Inspect Element") only when a person asks for them.
constexpr const char* kDevtoolsVariable = "MIROVANE_DEVTOOLS";

bool devtools_requested() {
    static const bool requested = platform::env_get(kDevtoolsVariable).value_or("") == "1";
    return requested;
}

void turn_off_background_throttling(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        if (std::find(std::begin(kThrottlingFeatures), std::end(kThrottlingFeatures), id) !=
            std::end(kThrottlingFeatures)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

void add_script(WebKitUserContentManager* content, const std::string& source, bool main_frame_only) {
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        source.c_str(), main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
}

// Gives the window's view, new or in place of another, a state of its own
// (the earlier view's goes with it) and its signals.
void connect_view(NativeWindow* window) {
    window->view_state = std::make_unique<ViewState>();
    connect_view_signals(window);
    attach_clipboard_access(window);
    attach_bridge_channel(window);
    attach_file_drop(window);
    attach_load_failures(window);
    attach_script_dialogs(window);
    attach_page_print(window);
    attach_context_menu(window);
}

}  // namespace

// A webview keeps every page it showed in its history, and WebKit has no way
// to forget them: a new webview with the same settings, scripts and content
// manager takes the old one's place in the window.
void renew_view(NativeWindow* window) {
    WebKitWebView* old = window->view;
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(old), "user-content-manager",
        window->content.get(), "settings", webkit_web_view_get_settings(old), "website-policies",
        webkit_web_view_get_website_policies(old), nullptr));
    g_signal_handlers_disconnect_by_data(old, window);
    gtk_container_remove(GTK_CONTAINER(window->window), GTK_WIDGET(old));
    window->view = view;
    connect_view(window);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data_manager) {
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    return context;
}

GVariant* GtkShellImpl::labels_by_page_id() const {
    InitialLabels labels;
    for (const auto& [label, window] : windows_) labels[webkit_web_view_get_page_id(window->view)] = label;
    return initial_labels_data(labels);
}

Status GtkShellImpl::build_now(WindowSpec spec) {
    ensure_web_context();

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, spec.devtools && devtools_requested());
    // A page kept in the back-forward cache comes back without a fresh
    // bridge (the bridge is made when a document's window object is new), so
    // its calls would be refused as an earlier document's: every page shown
    // again from history is loaded anew.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (browser_arguments_.gpu_disabled) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (!spec.background_throttling) turn_off_background_throttling(settings);

    auto content = platform::ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_script(content.get(), std::string(shell_open_script()), true);
    for (const InitScript& script : spec.init_scripts) add_script(content.get(), script.source, script.main_frame_only);

    g_autoptr(WebKitWebsitePolicies) policies = webkit_website_policies_new_with_policies(
        "autoplay", browser_arguments_.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), "settings", settings,
                                              "website-policies", policies, nullptr));

    auto native = std::make_unique<NativeWindow>();
    NativeWindow* window = native.get();
    window->shell = this;
    window->label = spec.label;
    window->view = view;
    window->content = std::move(content);
    window->file_drop_handler = spec.file_drop_handler;
    window->script_clipboard = spec.clipboard_access;
    window->menu_commands = std::move(spec.menu_commands);
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    give_local_background(window->window);

    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, spec.title.c_str());
    gtk_window_set_default_size(gtk_window, spec.width, spec.height);
    if (spec.min_width || spec.min_height) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width.value_or(0);
        hints.min_height = spec.min_height.value_or(0);
        gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(view));

    g_signal_connect(window->window, "destroy", G_CALLBACK(&GtkShellImpl::on_destroy), window);
    attach_login_escape(window);
    connect_view(window);

    windows_.emplace(spec.label, std::move(native));
    load_page(*window, spec.url);
    gtk_widget_show_all(window->window);
    gtk_window_present(gtk_window);
    return {};
}

}  // namespace mv::shell::gtk
