#include "shell/error_page.hpp"

#include "support/url_percent.hpp"

namespace mv::shell {
namespace {

// Percent-encodes all but the unreserved characters, so the value reads back
// whole from a query string.
void append_query_value(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

}  // namespace

std::string error_page_url(std::string_view base, std::string_view reason, std::string_view failing_url,
                           std::string_view detail) {
    std::string page(base);
    page += "?reason=";
    page += reason;
    page += "&url=";
    append_query_value(page, failing_url);
    if (!detail.empty()) {
        page += "&detail=";
        append_query_value(page, detail);
    }
    return page;
}

bool is_error_page(std::string_view uri, std::string_view base) {
    return uri.starts_with(base) && (uri.size() == base.size() || uri[base.size()] == '?');
}

std::optional<std::string> error_page_failing_url(std::string_view uri, std::string_view base) {
    if (!is_error_page(uri, base) || uri.size() == base.size()) return std::nullopt;
    std::string_view query = uri.substr(base.size() + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.starts_with("url=")) return url::percent_decode(pair.substr(4));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace mv::shell
