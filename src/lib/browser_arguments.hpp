#pragma once
// The webview's extra browser switches, kept in the process environment
// under WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (the shell takes its
// certificate policy from the final value), and the strict-TLS key.
#include <optional>
#include <string>
#include <string_view>

#include "shell/browser_arguments.hpp"

namespace mv::startup {

using shell::kBrowserArgumentsVar;
inline constexpr std::string_view kTlsStrictVar = "HALVORSYNC_TLS_STRICT";

inline constexpr std::string_view kStrictBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,UseSurfaceLayerForVideo "
    "--enable-gpu-rasterization --enable-accelerated-video-decode "
    "--enable-features=PlatformAV1VideoDecoder,PlatformHEVCDecoderSupport,VaapiVideoDecoder,"
    "WebCodecs --autoplay-policy=no-user-gesture-required";

// The strict list with certificate errors ignored in front.
inline constexpr std::string_view kLenientBrowserArguments =
    "--ignore-certificate-errors "
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,UseSurfaceLayerForVideo "
    "--enable-gpu-rasterization --enable-accelerated-video-decode "
    "--enable-features=PlatformAV1VideoDecoder,PlatformHEVCDecoderSupport,VaapiVideoDecoder,"
    "WebCodecs --autoplay-policy=no-user-gesture-required";

// True when the value, trimmed of Unicode White_Space, is exactly "1",
// "true" or "yes". An absent value (also one that is not valid UTF-8) is not.
bool tls_strict_value(const std::optional<std::string>& value);

// Sets the browser-argument variable unless it is present, even empty.
// Returns true when it was absent and has been set (the setup hook may then
// switch it to the strict list).
bool apply_browser_arguments();

}  // namespace mv::startup
