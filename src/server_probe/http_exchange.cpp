/*
 * Performs one GET with libcurl and follows redirects by hand on one reused easy handle. configure
 * sets the options common to every hop once. Each loop pass then sets the URL, Referer, proxy and
 * remaining time, and the header and body callbacks record into a fresh Hop. on_header stops any
 * transfer whose final status is not a success, so a redirect or refusal ends after its head.
 * fetch then resolves Location, checks the hop limit and the scheme, and either loops or returns.
 * The outcome kind separates failure before a final head from failure in the body.
 */
#include "server_probe/http_exchange.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "server_probe/http_status.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

namespace mv::probe {

namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr release the easy handle with curl_easy_cleanup on every return path of fetch.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl_global_init is not thread-safe; it must run once before any handle.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Compares byte by byte and folds only A–Z, so other bytes must match exactly; it is used for
// header and scheme names.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// These are the codes whose Location fetch follows; any other non-success code, such as 300 or
// 304, ends as a refused status.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header value counts as text when it is UTF-8 without control characters
// (tabs aside): servers do send UTF-8 in Location.
bool is_header_text(std::string_view value) {
    // Rejects bytes below 0x20 and DEL, tab excepted; bytes from 0x80 up pass here and are left to
    // the UTF-8 check.
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
    }
    return unicode::is_valid_utf8(value);
}

// Strips spaces, tabs and line endings at both ends; text made only of these gives an empty view.
// Example: " /next\r\n" gives "/next".
std::string_view trim_header_space(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Copies the part out of curl's buffer and frees it with curl_free, so the caller owns a
// std::string; an error or a missing part gives nothing.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

// CURLU_NON_SUPPORT_SCHEME lets schemes that curl cannot fetch still yield their name; an
// unparsable URL gives an empty scheme, which matches neither http nor https in fetch.
std::string scheme_of(const std::string& url_text) {
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    return url_part(url.get(), CURLUPART_SCHEME).value_or("");
}

struct RedirectTarget {
    std::string url;  // without user name, password and fragment
    std::string scheme;
};

// Resolves a Location value against the current URL; nothing when it does not resolve.
std::optional<RedirectTarget> resolve_location(const std::string& current, std::string_view location) {
    // An empty reference or a bare fragment names the current document itself
    // (curl would resolve either against the current folder instead).
    if (location.empty() || location.front() == '#') return RedirectTarget{current, scheme_of(current)};
    // An absolute URL of another scheme ("mailto:", "data:", "ftp://") is its own
    // target, to be refused as such; curl cannot parse most of them and would
    // leave the redirect unfollowed.
    if (auto absolute = url::parse(location); absolute && absolute->scheme != "http" && absolute->scheme != "https")
        return RedirectTarget{absolute->href(), absolute->scheme};

    UrlHandle url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::string reference(location);
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
        CURLUE_OK)
        return std::nullopt;
    // Clears the user name, password and fragment, so the next request's URL and final_url carry
    // none of them from the Location.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto text = url_part(url.get(), CURLUPART_URL);
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!text || !scheme) return std::nullopt;
    return RedirectTarget{*text, *scheme};
}

// What one request of the exchange saw.
struct Hop {
    // The handle lets on_header ask curl for the response code once a head ends.
    CURL* easy = nullptr;
    std::size_t body_limit = 0;
    bool head_complete = false;  // the final response's head has ended
    // Set only when a final head has ended, together with head_complete.
    long status = 0;
    std::optional<std::string> location;  // first Location of the current head
    // Becomes true at the first Location line of a head even when its value is rejected, so a
    // later duplicate cannot take its place.
    bool location_seen = false;
    std::string body;
};

// curl calls this once per header line, status lines and the blank line included; returning fewer
// bytes than it was given makes curl abort the transfer with an error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {  // a new head (after an interim 1xx, for instance)
        hop.location.reset();
        hop.location_seen = false;
        return length;
    }
    // The blank line ends a head, and curl's response code then belongs to that head. When 0 is
    // returned here to abort, head_complete is already true, so fetch acts on the status rather
    // than on curl's error.
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200) return length;  // interim response
        hop.status = code;
        hop.head_complete = true;
        // A refused status (redirects included) is never read beyond its head.
        return is_success_status(static_cast<std::uint16_t>(code)) ? length : 0;
    }
    // Header names are matched without regard to case. When a Location value is not text, location
    // stays empty and a redirect status is refused as it stands.
    constexpr std::string_view name = "location:";
    if (!hop.location_seen && line.size() >= name.size() &&
        equals_ignoring_ascii_case(line.substr(0, name.size()), name)) {
        hop.location_seen = true;
        std::string_view value = trim_header_space(line.substr(name.size()));
        if (is_header_text(value)) hop.location = std::string(value);
    }
    return length;
}

// Refusing the bytes makes curl fail the transfer, and fetch reports BodyFailed because the head
// was complete. Example: with a limit of 1048576 and 1048000 bytes held, 1000 more bytes make
// 1049000, which is over the limit, so the transfer stops.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    if (hop.body.size() + length > hop.body_limit) return 0;  // ends the transfer: body too long
    hop.body.append(data, length);
    return length;
}

// Options that stay the same for every request of the exchange.
bool configure(CURL* easy, const ExchangeSettings& settings, char* error_buffer) {
    // CURLOPT_USERAGENT needs a null-terminated C string, which a std::string guarantees for the
    // view's text.
    const std::string user_agent(kUserAgent);
    bool ok = true;
    // The && skips every setopt after the first failure; configure then returns false and fetch
    // reports ClientUnavailable.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_USERAGENT, user_agent.c_str());  // curl copies it
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_WRITEFUNCTION, on_body);
    // An explicit empty list keeps curl from reading no_proxy itself.
    set(CURLOPT_NOPROXY, settings.proxy.no_proxy.c_str());
    // In strict mode only the given PEM roots verify both the server and the proxy, and host names
    // are checked (VERIFYHOST 2). CURL_BLOB_COPY makes curl copy the bytes, so the local blob may
    // end with this function. Otherwise peer and host checks are off for both.
    if (settings.tls_strict) {
        curl_blob roots{const_cast<char*>(settings.trusted_roots_pem.data()), settings.trusted_roots_pem.size(),
                        CURL_BLOB_COPY};
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_CAINFO_BLOB, &roots);
        set(CURLOPT_CAPATH, static_cast<char*>(nullptr));  // no system folder either
        set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
        set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
        set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    } else {
        set(CURLOPT_SSL_VERIFYPEER, 0L);
        set(CURLOPT_SSL_VERIFYHOST, 0L);
        set(CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
        set(CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
    }
    return ok;
}

ExchangeOutcome outcome(ExchangeOutcome::Kind kind, std::string text = {}, std::uint16_t status = 0) {
    ExchangeOutcome result;
    result.kind = kind;
    result.text = std::move(text);
    result.status = status;
    return result;
}

// Prefers curl's detailed error buffer when it holds text, and otherwise the generic text for the
// code.
std::string error_text(CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

}  // namespace

ExchangeOutcome fetch(const std::string& url, const ExchangeSettings& settings) {
    using Kind = ExchangeOutcome::Kind;
    ensure_curl_initialised();
    EasyHandle easy(curl_easy_init());
    // This buffer must outlive every perform, because configure hands it to curl as
    // CURLOPT_ERRORBUFFER.
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (!easy || !configure(easy.get(), settings, error_buffer)) return outcome(Kind::ClientUnavailable, "builder error");

    // One deadline covers all hops, and each hop gets only what is left of it. Example: of 8000
    // ms, a first hop taking 4500 ms leaves 3500 ms as the next hop's timeout.
    const Clock::time_point deadline = Clock::now() + settings.total_timeout;
    std::string current = url;
    std::optional<std::string> referer;
    for (int redirects = 0;; ++redirects) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return outcome(Kind::ConnectionFailed, "Operation timed out");

        // A new Hop on each pass keeps the status, Location and body of the previous response out
        // of the next one.
        Hop hop;
        hop.easy = easy.get();
        hop.body_limit = settings.body_limit;
        // The proxy is chosen per hop from the scheme about to be requested, since a redirect may
        // switch between http and https.
        const std::string proxy = proxy_for_scheme(settings.proxy, scheme_of(current));
        curl_easy_setopt(easy.get(), CURLOPT_URL, current.c_str());
        // A null Referer clears the one an earlier hop set on this same handle.
        curl_easy_setopt(easy.get(), CURLOPT_REFERER, referer ? referer->c_str() : nullptr);
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str());  // "" = direct, never the environment
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &hop);
        // Cleared before each perform, so error_text never shows a message left by an earlier hop.
        error_buffer[0] = '\0';
        const CURLcode code = curl_easy_perform(easy.get());

        // A complete non-success head decides the hop before curl's code does, since on_header's
        // abort makes curl report an error for every redirect or refusal.
        if (hop.head_complete && !is_success_status(static_cast<std::uint16_t>(hop.status))) {
            std::optional<RedirectTarget> target;
            if (is_redirect_status(hop.status) && hop.location) target = resolve_location(current, *hop.location);
            if (!target) return outcome(Kind::RefusedStatus, {}, static_cast<std::uint16_t>(hop.status));
            // redirects counts the redirects already followed: with kMaxRedirects at 10, ten are
            // followed, and the eleventh redirect head ends the exchange.
            if (redirects == kMaxRedirects)
                return outcome(Kind::ConnectionFailed,
                               "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
            // A target of another scheme, from resolve_location's absolute branch, ends here with
            // its text rather than as a refused status.
            if (!equals_ignoring_ascii_case(target->scheme, "http") && !equals_ignoring_ascii_case(target->scheme, "https"))
                return outcome(Kind::ConnectionFailed, "Redirect to unsupported scheme \"" + target->scheme +
                                                           "\" (" + target->url + ")");
            // No Referer when a redirect leaves https for plain http.
            const bool downgrade = equals_ignoring_ascii_case(scheme_of(current), "https") &&
                                   equals_ignoring_ascii_case(target->scheme, "http");
            referer = downgrade ? std::nullopt : std::optional<std::string>(current);
            current = std::move(target->url);
            continue;
        }
        // When curl failed after a success head, the body broke, timed out or ran over the limit;
        // before any final head, the connection itself failed.
        if (code != CURLE_OK) {
            if (hop.head_complete) return outcome(Kind::BodyFailed);
            return outcome(Kind::ConnectionFailed, error_text(code, error_buffer));
        }
        if (!hop.head_complete) {  // curl reported success without a head we saw: trust its status
            long status = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (!is_success_status(static_cast<std::uint16_t>(status)))
                return outcome(Kind::RefusedStatus, {}, static_cast<std::uint16_t>(status));
        }
        // The body carries the success status and the URL reached after the redirects.
        ExchangeOutcome body = outcome(Kind::Body, std::move(hop.body), static_cast<std::uint16_t>(hop.status));
        body.final_url = std::move(current);
        return body;
    }
}

}  // namespace mv::probe
