// The access check of every page call: who is calling (the window, its
// webview, and whether the page is one of our local pages or a remote page
// at its address, as the web process knew it when the call was made),
// tested against the permission tables.
#include "permissions/access.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const std::string& window_label, const std::string& document_url) {
    permissions::Caller who;
    who.window_label = window_label;
    who.webview_label = window_label;
    who.local_page = is_local_page_url(document_url);
    if (!who.local_page) who.url = document_url;
    return permissions::check_command_access(authority, key, who);
}

Status check_access(const GtkShellImpl& shell, std::string_view key, const NativeWindow& caller,
                    const std::string& document_url) {
    return check_access(shell.authority(), key, caller.label, document_url);
}

}  // namespace mv::shell::gtk
