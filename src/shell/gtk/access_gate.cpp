// Who is calling, for the access check of every page call: the window and
// its webview by their label, and the calling document as one of our local
// pages or a remote page at its address. The address is the one the
// web-process extension took when it installed the page API into that
// document; an empty address (no known document) matches no grant.
#include <memory>
#include <utility>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

std::shared_ptr<const permissions::PreparedCaller> page_caller(const std::string& window_label,
                                                               const std::string& document_address) {
    permissions::Caller who;
    who.window_label = window_label;
    who.webview_label = window_label;
    who.local_page = is_local_page_url(document_address);
    if (!who.local_page) who.url = document_address;
    return std::make_shared<const permissions::PreparedCaller>(permissions::prepare_caller(std::move(who)));
}

Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const std::string& window_label, const std::string& document_url) {
    return check_access(authority, key, *page_caller(window_label, document_url));
}

Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const permissions::PreparedCaller& caller) {
    return permissions::check_command_access(authority, key, caller);
}

}  // namespace mv::shell::gtk
