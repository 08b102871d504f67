#pragma once
// Absolute URLs as the WHATWG URL Standard's basic URL parser reads them,
// without a base URL and without an encoding override: scheme, credentials,
// host, port, path, query and fragment, and the origin of the result.
// There is no relative resolution and there are no setters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace mv::url {

// The origin of a URL whose origin is not opaque: a scheme, host, port tuple.
struct Origin {
    std::string scheme;
    std::string host;                   // serialised
    std::optional<std::uint16_t> port;  // never the scheme's default port

    // "https://panel.example:8443": scheme, "://", host, ":" port when there is one.
    std::string serialize() const;
};

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded
    std::string password;  // percent-encoded
    // The host in its serialised form ("panel.example", "127.0.0.1",
    // "[::1]"); an empty text is an empty host; nullopt is no host at all.
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // never the scheme's default port
    // A URL such as "mailto:x" has one opaque path text in place of segments.
    bool has_opaque_path = false;
    std::vector<std::string> path;  // segments; exactly one when opaque
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    // The path as the Standard serialises it ("/a/b", or the opaque text).
    std::string path_text() const;
    // The whole URL in its serialised form.
    std::string href() const;
    // The origin, or nullopt when it is opaque (file URLs, schemes that are
    // not special; a blob URL has the origin of the http or https URL it
    // wraps, else an opaque one).
    std::optional<Origin> origin() const;
};

// "ftp" 21, "http" and "ws" 80, "https" and "wss" 443; nullopt for others.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Parses an absolute URL. A failure carries a short reason such as
// "empty host" or "invalid port number".
Result<Url> parse(std::string_view input);

}  // namespace mv::url
