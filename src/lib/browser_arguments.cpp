/*
 * Chooses the webview's browser switches at start from the strict-TLS variable, keeping any value
 * already set.
 */
#include "lib/browser_arguments.hpp"

#include "platform/environment.hpp"
#include "support/unicode.hpp"

namespace mv::startup {

bool tls_strict_value(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string_view trimmed = unicode::trim(*value);
    // The comparison is case-sensitive: "TRUE" or "Yes" is not strict.
    return trimmed == "1" || trimmed == "true" || trimmed == "yes";
}

bool apply_browser_arguments() {
    if (platform::env_present(kBrowserArgumentsVar)) return false;
    bool strict = tls_strict_value(platform::env_get(kTlsStrictVar));
    platform::env_set(kBrowserArgumentsVar,
                      strict ? kStrictBrowserArguments : kLenientBrowserArguments);
    return true;
}

}  // namespace mv::startup
