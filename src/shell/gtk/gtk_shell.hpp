#pragma once
// The GTK 3 + WebKitGTK backend of the desktop shell, as the start routine
// sees it. Create it on the main thread, which becomes the UI thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "permissions/window_icon.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::permissions {
class PermissionAuthority;
}

namespace mv::shell {

struct GtkShellOptions {
    // Names the folder of the webviews' persistent data (cookies, storage):
    // <user_data_folder>/<app_identifier>/webview.
    std::string app_identifier;
    std::filesystem::path user_data_folder;
    // Every page call is checked against it.
    std::shared_ptr<const permissions::PermissionAuthority> authority;
    // The icon of every window (its bytes are lent and must outlive the
    // shell); a plain picture of our own when absent.
    std::optional<permissions::WindowIcon> default_icon;
    // The panel address whose pages the window labelled label shows, for a
    // window that shows one panel's pages (while a panel is configured): a
    // load of that panel's page that is redirected to another origin ends on
    // the error page. Unset, or nothing: no such check.
    std::function<std::optional<std::string>(std::string_view label)> home_panel;
};

class GtkShell : public Shell {
public:
    // The handler of every permitted call that is not a "plugin:" command.
    // Set it before run().
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Called on the UI thread with a document (CommandCall::document) once
    // no call of it can come any more: its window showed another document,
    // or closed. Set it before run().
    using DocumentEndHandler = std::function<void(const DocumentId& document)>;
    virtual void set_document_end_handler(DocumentEndHandler handler) = 0;

    // Runs the event loop on the calling (UI) thread. The setup hook runs
    // once, on the UI thread, when the loop is ready and before any window.
    // Never returns (the int is there for `return shell->run(hook);`): when
    // the hook fails the process ends with
    //   "Failed to setup app: error encountered during setup hook: <text>"
    // on standard error and exit code 1; when the last window has closed it
    // flushes the standard streams and ends with exit code 0, without
    // running static destructors or waiting for detached tasks.
    virtual int run(std::function<Status()> setup_hook) = 0;
};

// Fails when GTK cannot start (no display) or the options lack the authority.
// The certificate policy and other browser switches are taken from
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS when the first window is built, so
// the setup hook may still change that variable.
Result<std::unique_ptr<GtkShell>> create_gtk_shell(GtkShellOptions options);

// The webview of the window labelled label, as the GtkWidget* that the
// platform's GTK services (drag and drop) work on, untyped so that this header
// stays free of GTK; null when no window has that label. UI thread only.
void* native_webview(GtkShell& shell, std::string_view label);

}  // namespace mv::shell
