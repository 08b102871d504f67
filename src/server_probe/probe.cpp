#include "server_probe/probe.hpp"

#include <string>

#include "platform/runtime.hpp"
#include "server_probe/http_status.hpp"
#include "server_probe/panel_address.hpp"
#include "server_probe/public_roots.hpp"
#include "server_probe/server_info.hpp"
#include "support/unicode.hpp"

namespace mv::probe {

namespace {

ProbeResult exchange(const PanelAddress& address, bool tls_strict, const ProbeOptions& options) {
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
            return failed_probe(address.normalized, status_error_text(outcome.status));
        case Kind::BodyFailed:
            return failed_probe(address.normalized, std::string(kBodyError));
        case Kind::Body:
            break;
    }
    return judge_server_info(address.normalized, outcome.text);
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
    if (!address) return failed_probe(std::string(unicode::trim(text)), address.error());
    return exchange(*address, tls_strict, options);
}

ProbeResult probe_server(std::string_view text, bool tls_strict) {
    Result<PanelAddress> address = normalize_panel_address(text);
    if (!address) return failed_probe(std::string(unicode::trim(text)), address.error());
    ProbeOptions options = default_probe_options();
    return runtime::wait(runtime::spawn_blocking(
        [address = std::move(*address), tls_strict, options = std::move(options)] {
            return exchange(address, tls_strict, options);
        }));
}

}  // namespace mv::probe
