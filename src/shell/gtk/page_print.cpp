// A page's print(): the engine's print dialog over the window, which names
// no page. The engine does not tell which frame asks, so while the page
// holds content of other sites (NativeWindow::outside_sites) no print is
// shown: another site's frame could otherwise put the dialog up in the
// panel's window, unasked.
#include <iostream>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    const auto* window = static_cast<const NativeWindow*>(data);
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
