/*
 * Builds the error page's address and reads the failing address back out of one. The reason goes
 * in as given, while the failing address and the detail are percent-encoded.
 */
#include "shell/error_page.hpp"

#include "support/url_percent.hpp"

namespace mv::shell {

std::string error_page_url(std::string_view base, std::string_view reason, std::string_view failing_url,
                           std::string_view detail) {
    std::string page(base);
    page += "?reason=";
    page += reason;
    page += "&url=";
    page += url::percent_encode_component(failing_url);
    if (!detail.empty()) {
        page += "&detail=";
        page += url::percent_encode_component(detail);
    }
    return page;
}

bool is_error_page(std::string_view uri, std::string_view base) {
    // The character after base must be '?' or nothing, so base followed by "x" is not the error
    // page.
    return uri.starts_with(base) && (uri.size() == base.size() || uri[base.size()] == '?');
}

std::optional<std::string> error_page_failing_url(std::string_view uri, std::string_view base) {
    if (!is_error_page(uri, base) || uri.size() == base.size()) return std::nullopt;
    // Skips the '?'. Pairs are split at '&' and the first one named url wins, so
    // ?reason=r&url=a%20b gives "a b".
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
