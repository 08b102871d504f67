#pragma once
// One GET of the server-information endpoint on libcurl: the request, the
// redirects (followed here, not by curl, so that the Referer rule and the
// line between "failed before the response head" and "failed in the body"
// stay in our hands), the total deadline and the bounded body.
// Blocking: run it on the blocking pool.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server_probe/proxy_settings.hpp"

namespace mv::probe {

inline constexpr std::string_view kUserAgent = "Halvorsync-Mirovane/0.1";
inline constexpr int kMaxRedirects = 10;
inline constexpr std::chrono::milliseconds kProbeTimeout{8000};
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct ExchangeSettings {
    bool tls_strict = false;
    // PEM roots that the strict mode trusts (nothing else is trusted).
    std::string_view trusted_roots_pem;
    ProxySettings proxy;
    // From the send until the body has been read, redirects included.
    std::chrono::milliseconds total_timeout = kProbeTimeout;
    std::size_t body_limit = kMaxBodyBytes;
};

struct ExchangeOutcome {
    enum class Kind {
        ClientUnavailable,  // the client could not be built; text: its error
        ConnectionFailed,   // no final response head; text: the client's error
        RefusedStatus,      // a final head outside 200..299; status set
        BodyFailed,         // success head, but the body broke, timed out or was too long
        Body,               // success head and the whole body; text: the body
    };
    Kind kind = Kind::ConnectionFailed;
    std::uint16_t status = 0;
    std::string text;
    // Body: the address that gave it, after the redirects followed.
    std::string final_url;
};

ExchangeOutcome fetch(const std::string& url, const ExchangeSettings& settings);

}  // namespace mv::probe
