// The start of the process: browser switches, the stores, the application
// context on its own thread, the shell with the dispatcher and the setup
// hook, then the event loop until the last window has closed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "desktop_clipboard/routes.hpp"
#include "desktop_drag/routes.hpp"
#include "desktop_files/routes.hpp"
#include "desktop_files/stores.hpp"
#include "discovery/routes.hpp"
#include "lib/app.hpp"
#include "lib/app_routes.hpp"
#include "lib/browser_arguments.hpp"
#include "lib/dispatcher.hpp"
#include "lib/setup_hook.hpp"
#include "lib/sidecar_file.hpp"
#include "lib/window_specs.hpp"
#include "permissions/app_context.hpp"
#include "permissions/app_identity.hpp"
#include "permissions/panel_grant.hpp"
#include "platform/choice_dialog.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"
#include "platform/drag.hpp"
#include "platform/environment.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/thread.hpp"
#include "platform/ui_stall_watch.hpp"
#include "server_probe/certificate_rule.hpp"
#include "server_probe/probe.hpp"
#include "server_probe/proxy_settings.hpp"
#include "server_probe/routes.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

[[noreturn]] void fatal_run(const std::string& error) {
    fatal("error while running Halvorsync Mirovane: " + error);
}

}  // namespace

int main() {
    using namespace mv;

    const bool arguments_ours = startup::apply_browser_arguments();
    // Proxy settings are read once, here: workers never read the environment.
    probe::capture_proxy_settings();

    // Application-wide state, created empty; it lives until the process ends.
    static DesktopFileStore files;
    static DesktopDownloadStore downloads;

    // The context build is deep (manifests, capabilities, the permission
    // table): it gets a thread with a large stack, gone before the loop.
    std::optional<permissions::AppContext> context;
    if (Status built = platform::run_on_thread_with_stack(
            kContextThreadStack, [&context] { context = permissions::app_context(); });
        !built) {
        fatal("unable to create thread with 8MiB stack: " + built.error());
    }

    auto data_folder = platform::user_data_dir();
    if (!data_folder) fatal_run(data_folder.error());
    shell::GtkShellOptions options;
    options.app_identifier = std::string(permissions::kAppIdentifier);
    options.user_data_folder = *data_folder;
    options.authority = context->authority;
    options.default_icon = context->default_window_icon;
    // The main and session windows show the configured panel's pages only.
    options.home_panel = [granted = context->authority](std::string_view label) -> std::optional<std::string> {
        if (label != windows::kMainLabel && !label.starts_with(windows::kSessionLabelPrefix)) return std::nullopt;
        return permissions::granted_panel_origin(*granted);
    };
    auto created = shell::create_gtk_shell(std::move(options));
    if (!created) fatal_run(created.error());
    static std::unique_ptr<shell::GtkShell> shell = std::move(*created);

    static std::shared_ptr<permissions::PermissionAuthority> authority = context->authority;
    static App app{*shell, std::string(permissions::kAppIdentifier),
                   [](std::string_view server_url) {
                       return permissions::grant_panel_capability(*authority, server_url);
                   },
                   [](std::string_view text, bool tls_strict) {
                       // The rule of this run's pages, once the setup hook
                       // has fixed it, whatever has been saved since.
                       return probe::probe_server(text, probe::address_check_strict(tls_strict));
                   },
                   [](std::optional<std::string_view> keep_url) {
                       return permissions::withdraw_panel_grants(*authority, keep_url);
                   }};

    const platform::NativeViewFinder find_view = [](std::string_view label) {
        return shell::native_webview(*shell, label);
    };
    static std::unique_ptr<platform::FileDialogs> dialogs =
        platform::make_native_file_dialogs(std::string(permissions::kProductName), find_view);
    static std::unique_ptr<platform::SystemClipboard> clipboard = platform::make_system_clipboard();
    static std::unique_ptr<platform::DragSource> drag = platform::make_drag_source(find_view);
    static CommandTable routes;
    add_app_routes(routes, app);
    add_probe_routes(routes, probe_route_context(app));
    add_discovery_routes(routes);
    add_desktop_files_routes(routes, files, downloads, *dialogs);
    add_clipboard_routes(routes, *clipboard);
    add_drag_routes(routes, *drag);

    static Dispatcher dispatcher(routes);
    shell->set_command_handler(
        [](shell::CommandCall call) { return dispatcher.invoke_dispatch(std::move(call)); });
    // What a document opened goes with it: no call of it can use it again.
    shell->set_document_end_handler([](const shell::DocumentId& document) {
        files.remove_owned_by(document.key());
        (void)downloads.close_owned_by(document.key());
    });

    // A benchmark's measuring aid, off unless asked for.
    if (platform::env_get(platform::kUiStallWatchVar) == "1") platform::start_ui_stall_watch();

    startup::SetupInputs inputs;
    inputs.browser_arguments_set_at_start = arguments_ours;
    inputs.read_sidecar = startup::sidecar_candidate;
    // A configuration file that cannot be read is put to the operator in a
    // dialog as well as on standard error: started from a menu, nobody reads
    // the latter.
    inputs.ask = platform::show_choice_dialog;
    inputs.product_name = std::string(permissions::kProductName);
    inputs.report = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    };
    inputs.quit = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    inputs.aside_stamp = [] { return startup::unreadable_stamp(platform::nanos_since_epoch() / 1'000'000'000u); };
    return shell->run([inputs] { return startup::setup_hook(app, inputs); });
}
