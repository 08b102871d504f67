// The engine's own downloads (a link with a download attribute, an answer the
// engine cannot show): only a page with the client's save rights may start
// one, the configured panel's or a local page, and then the operator chooses
// where it goes in the same save dialog the pages' save command shows. The
// dialog asks before a file is replaced; a cancel ends the download. Any
// other page's download ends before a byte is written, and so does every
// download while the page holds a frame of another site: the engine does not
// tell which frame started it.
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "permissions/app_identity.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "platform/gtk/ui_thread_post.hpp"
#include "platform/runtime.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/rights_keys.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

// Whether the page shown in the download's window may save files, and the
// download's own address is of such an origin too (a blob: address carries
// the origin that made it; a data: address none).
bool download_allowed(NativeWindow* window, const char* uri) {
    if (!window->outside_sites.empty() || !shown_document_has_rights(window, kSaveKey)) return false;
    if (uri == nullptr) return false;
    std::string address = uri;
    if (g_str_has_prefix(uri, "blob:")) address = address.substr(5);
    const char* scheme = g_uri_peek_scheme(address.c_str());
    if (scheme == nullptr || !(g_str_equal(scheme, "http") || g_str_equal(scheme, "https"))) {
        return g_str_has_prefix(uri, "data:");
    }
    return check_access(window->shell->authority(), kSaveKey, window->label, address).has_value();
}

struct DownloadOwner {
    GtkShellImpl* shell;
    std::string label;
};

void refuse(WebKitDownload* download, const std::string& label, const char* uri, const NativeWindow* window) {
    std::cerr << "[shell] window `" << label << "`: a page's download of " << sent_text_in_log(uri != nullptr ? uri : "")
              << " refused" << (window != nullptr ? outside_sites_note(*window) : std::string()) << '\n';
    webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
    const auto* owner = static_cast<const DownloadOwner*>(data);
    GtkShellImpl* shell = owner->shell;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    NativeWindow* window = shell->find_window(owner->label);
    // Judged again now: the page may have gone since the download began.
    if (window == nullptr || window->view != webkit_download_get_web_view(download) ||
        !download_allowed(window, uri)) {
        refuse(download, owner->label, uri, window);
        return TRUE;
    }
    auto chosen = std::make_shared<std::future<std::optional<std::filesystem::path>>>(
        shell->save_dialogs().save_file(owner->label, suggested_name != nullptr ? suggested_name : ""));
    // The closures may end on the worker thread, where a WebKit object must
    // not be released.
    auto held = std::make_shared<platform::UiThreadRef<WebKitDownload>>(
        platform::ObjectRef<WebKitDownload>::hold(download));
    runtime::spawn_blocking_job([shell, held, chosen] {
        std::optional<std::filesystem::path> path = chosen->get();
        (void)shell->post([held, path = std::move(path)] {
            WebKitDownload* download = held->get();
            if (path) {
                g_autofree gchar* destination = g_filename_to_uri(path->c_str(), nullptr, nullptr);
                if (destination != nullptr) {
                    // The dialog has asked before a file is replaced.
                    webkit_download_set_allow_overwrite(download, TRUE);
                    webkit_download_set_destination(download, destination);
                } else {
                    webkit_download_cancel(download);
                }
            } else {
                webkit_download_cancel(download);
            }
        });
    });
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* shell = static_cast<GtkShellImpl*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    NativeWindow* window = view != nullptr ? shell->window_of_view(view) : nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (window == nullptr || !download_allowed(window, uri)) {
        refuse(download, window != nullptr ? window->label : "", uri, window);
        return;
    }
    g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination),
                          platform::give_to_glib(std::make_unique<DownloadOwner>(shell, window->label)),
                          platform::destroy_closure_data<DownloadOwner>, GConnectFlags{});
}

}  // namespace

std::unique_ptr<platform::FileDialogs> make_save_dialogs(GtkShellImpl& shell) {
    return platform::make_native_file_dialogs(std::string(permissions::kProductName), [&shell](std::string_view label) {
        NativeWindow* window = shell.find_window(label);
        return window != nullptr ? static_cast<void*>(window->view) : nullptr;
    });
}

void attach_engine_downloads(WebKitWebContext* context, GtkShellImpl& shell) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &shell);
}

}  // namespace mv::shell::gtk
