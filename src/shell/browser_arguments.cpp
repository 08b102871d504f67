/*
 * Scans the browser-argument variable for the three switches it knows and sets a flag for each one
 * found. Anything else is skipped, including a known switch with more text joined to it.
 */
#include "shell/browser_arguments.hpp"

#include "platform/environment.hpp"

namespace mv::shell {

namespace {
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

BrowserArguments parse_browser_arguments(std::string_view value) {
    BrowserArguments result;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && is_separator(value[i])) ++i;
        // Separators are skipped first, so "  --disable-gpu\t" gives one token. Trailing
        // separators leave a last empty token that matches nothing.
        std::size_t end = i;
        while (end < value.size() && !is_separator(value[end])) ++end;
        const std::string_view token = value.substr(i, end - i);
        if (token == "--ignore-certificate-errors") result.ignore_certificate_errors = true;
        else if (token == "--autoplay-policy=no-user-gesture-required") result.autoplay_without_gesture = true;
        else if (token == "--disable-gpu") result.gpu_disabled = true;
        i = end;
    }
    return result;
}

BrowserArguments current_browser_arguments() {
    return parse_browser_arguments(platform::env_get(kBrowserArgumentsVar).value_or(""));
}

}  // namespace mv::shell
