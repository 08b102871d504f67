#pragma once
// The local error page's address: the page itself (the shell's local address
// of "error.html", given as base) with the reason, the failing address and
// the reason's details in its query.
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell {

// base?reason=<reason>&url=<failing>[&detail=<detail>], the values
// percent-encoded but for the unreserved characters; no detail when empty.
std::string error_page_url(std::string_view base, std::string_view reason, std::string_view failing_url,
                           std::string_view detail);

// The page itself, with or without a query.
bool is_error_page(std::string_view uri, std::string_view base);

// The failing address the error page names (its first "url" parameter,
// decoded); nothing for another page or an error page without one.
std::optional<std::string> error_page_failing_url(std::string_view uri, std::string_view base);

}  // namespace mv::shell
