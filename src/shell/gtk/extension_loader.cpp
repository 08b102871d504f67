// Where the web-process extension is loaded from: web-extensions/ beside the
// executable (the build tree), else the installed
// ../lib/mirovane-desktop/web-extensions from the executable's folder. Each
// new web process gets the labels of the webviews as initialisation data;
// pages it does not know ask for theirs (see bridge_messages.hpp).
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/paths.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

std::filesystem::path extension_folder() {
    auto exe = platform::executable_dir();
    if (!exe) return {};
    std::error_code error;
    std::filesystem::path beside = *exe / "web-extensions";
    if (std::filesystem::is_directory(beside, error)) return beside;
    return (*exe / ".." / "lib" / "mirovane-desktop" / "web-extensions").lexically_normal();
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
    auto* shell = static_cast<GtkShellImpl*>(data);
    webkit_web_context_set_web_extensions_initialization_user_data(context, shell->labels_by_page_id());
}

}  // namespace

void load_web_extension(WebKitWebContext* context, GtkShellImpl& shell) {
    const std::filesystem::path folder = extension_folder();
    if (folder.empty() || !std::filesystem::is_directory(folder)) {
        std::cerr << "[shell] the web extension folder is missing (" << folder.string()
                  << "): pages get no bridge\n";
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), &shell);
}

}  // namespace mv::shell::gtk
