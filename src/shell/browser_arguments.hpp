#pragma once
// What our webview takes from the browser-argument variable
// (WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS), whose switches were written for
// another engine. Only the switches with a counterpart here are read; the
// rest are ignored.
#include <string_view>

namespace mv::shell {

inline constexpr std::string_view kBrowserArgumentsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

struct BrowserArguments {
    bool ignore_certificate_errors = false;   // "--ignore-certificate-errors"
    bool autoplay_without_gesture = false;    // "--autoplay-policy=no-user-gesture-required"
    bool gpu_disabled = false;                // "--disable-gpu"
};

// Switches are separated by white space and compared whole, byte for byte.
BrowserArguments parse_browser_arguments(std::string_view value);

// The variable's value as it stands (absent reads as empty).
BrowserArguments current_browser_arguments();

}  // namespace mv::shell
