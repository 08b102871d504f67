/*
 * Normalises the address, runs the HTTP exchange and turns each outcome kind into a ProbeResult.
 * Connection and status failures become texts, and a body is judged as server information. An
 * accepted answer is still refused when redirects ended at another origin. run_probe does all of
 * this on the calling thread with the options it is given; probe_server builds the default options
 * and runs the exchange on the runtime's blocking pool, waiting for its result.
 */
#include "server_probe/probe.hpp"

#include <optional>
#include <string>

#include "platform/runtime.hpp"
#include "server_probe/http_status.hpp"
#include "server_probe/panel_address.hpp"
#include "server_probe/public_roots.hpp"
#include "server_probe/server_info.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

namespace mv::probe {

namespace {

// An HTTP authentication the probe cannot answer: it sends no credentials.
std::string refused_status_text(std::uint16_t status) {
    // For 401 a sentence about the login demand is added; any other status gets the standard text
    // alone.
    std::string text = status_error_text(status);
    if (status == 401) {
        text += ": the address asks for a login (HTTP authentication) before it answers; a Halvorsync panel "
                "answers the check without one";
    }
    return text;
}

// The origin whose server gave the answer, when redirects led away from the
// panel address: the native commands are opened to the panel address's
// origin only, so its pages would have no rights there.
std::optional<std::string> other_origin(const PanelAddress& address, const std::string& final_url) {
    auto url = url::parse(final_url);
    if (!url) return std::nullopt;
    auto origin = url->origin();
    if (!origin) return std::nullopt;
    std::string serialized = origin->serialize();
    if (serialized == address.normalized) return std::nullopt;
    return serialized;
}

ProbeResult exchange(const PanelAddress& address, bool tls_strict, const ProbeOptions& options) {
    // Copies the options field by field into the exchange settings; trusted_roots_pem is a view,
    // so the roots' text must outlive the exchange.
    ExchangeSettings settings;
    settings.tls_strict = tls_strict;
    settings.trusted_roots_pem = options.trusted_roots_pem;
    settings.proxy = options.proxy;
    settings.total_timeout = options.total_timeout;
    settings.body_limit = options.body_limit;

    ExchangeOutcome outcome = fetch(address.request_url, settings);
    using Kind = ExchangeOutcome::Kind;
    switch (outcome.kind) {
        case Kind::ClientUnavailable:
            return failed_probe(address.normalized, std::move(outcome.text));
        case Kind::ConnectionFailed:
            return failed_probe(address.normalized, "Connection failed: " + outcome.text);
        case Kind::RefusedStatus:
            return failed_probe(address.normalized, refused_status_text(outcome.status));
        case Kind::BodyFailed:
            return failed_probe(address.normalized, std::string(kBodyError));
        case Kind::Body:
            break;
    }
    // Only a body is judged. The origin check runs after judging, so an answer that is not a panel
    // keeps judge_server_info's own error.
    ProbeResult judged = judge_server_info(address.normalized, outcome.text);
    if (judged.ok) {
        if (auto moved = other_origin(address, outcome.final_url)) {
            judged.ok = false;
            judged.error = "The panel answered from " + *moved + ". Use that address.";
        }
    }
    return judged;
}

}  // namespace

ProbeOptions default_probe_options() {
    ProbeOptions options;
    options.proxy = captured_proxy_settings();
    options.trusted_roots_pem = public_root_certificates_pem();
    return options;
}

ProbeResult run_probe(std::string_view text, bool tls_strict, const ProbeOptions& options) {
    Result<PanelAddress> address = normalize_panel_address(text);
    // A failed normalisation reports the trimmed text as the address, since no normalized form
    // exists.
    if (!address) return failed_probe(std::string(unicode::trim(text)), address.error());
    return exchange(*address, tls_strict, options);
}

ProbeResult probe_server(std::string_view text, bool tls_strict) {
    Result<PanelAddress> address = normalize_panel_address(text);
    if (!address) return failed_probe(std::string(unicode::trim(text)), address.error());
    ProbeOptions options = default_probe_options();
    // The lambda takes the address and options by move, so the pool's task does not refer to this
    // call's locals.
    return runtime::wait(runtime::spawn_blocking(
        [address = std::move(*address), tls_strict, options = std::move(options)] {
            return exchange(address, tls_strict, options);
        }));
}

}  // namespace mv::probe
