/*
 * Prefix and character checks on strings, all case-sensitive and byte-wise.
 */
#include "shell/link_policy.hpp"

namespace mv::shell {

bool is_openable_link(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:") ||
           url.starts_with("tel:");
}

bool is_valid_window_label(std::string_view label) {
    // The 128 limit counts bytes. Any byte outside the listed ASCII set fails.
    if (label.empty() || label.size() > 128) return false;
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '/' || c == ':';
        if (!ok) return false;
    }
    return true;
}

PageTarget classify_page_target(std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://")) return PageTarget::Remote;
    std::string_view path = url;
    // Only one leading slash is removed, so "//x" keeps a "/" and is refused, and "/" alone
    // becomes empty.
    if (path.starts_with("/")) path.remove_prefix(1);
    if (path.empty()) return PageTarget::Refused;
    for (char c : path) {
        // No "/", "?" or "#" is allowed, so "a/b.html" and "page.html?x" are refused.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return PageTarget::Refused;
    }
    return PageTarget::Local;
}

}  // namespace mv::shell
