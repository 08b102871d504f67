// A page's print(): the engine's print dialog over the window, which names
// no page. So only the client's own pages and the configured panel's may
// put it up: a print from a page of another site (shown in the window after
// a redirect or a link) is refused. The engine does not tell which frame
// asks, so while the page holds content of other sites
// (NativeWindow::outside_sites) no print is shown either: another site's
// frame could otherwise put the dialog up in the panel's window, unasked.
#include <iostream>
#include <optional>
#include <string>

#include "permissions/panel_grant.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/page_origin.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

// The shown page's site when it is neither ours nor the configured panel's.
std::optional<std::string> other_site(const NativeWindow& window) {
    const std::string page = shown_document_uri(window);
    if (is_local_page_url(page)) return std::nullopt;
    const std::optional<std::string> origin = page_origin(page);
    if (origin && origin == permissions::granted_panel_origin(window.shell->authority())) return std::nullopt;
    return origin.value_or("a page without an origin");
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    const auto* window = static_cast<const NativeWindow*>(data);
    if (const std::optional<std::string> site = other_site(*window)) {
        std::cerr << "[shell] window `" << window->label << "`: a print from a page of " << sent_text_in_log(*site)
                  << " refused\n";
        return TRUE;
    }
    if (window->outside_sites.empty()) return FALSE;
    std::cerr << "[shell] window `" << window->label << "`: a page's print refused" << outside_sites_note(*window)
              << '\n';
    // Handled: the engine shows nothing and the page's print() returns.
    return TRUE;
}

}  // namespace

void attach_page_print(NativeWindow* window) {
    g_signal_connect(window->view, "print", G_CALLBACK(on_print), window);
}

}  // namespace mv::shell::gtk
