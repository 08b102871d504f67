#pragma once
// probe_server: does this address lead to a panel? Normalises the address,
// GETs its "/api/hv/server-info" and judges the answer. Never fails as a
// call: every problem is reported inside the ProbeResult.
#include <chrono>
#include <cstddef>
#include <string_view>

#include "server_probe/http_exchange.hpp"
#include "server_probe/probe_result.hpp"
#include "server_probe/proxy_settings.hpp"

namespace mv::probe {

struct ProbeOptions {
    ProxySettings proxy;
    std::string_view trusted_roots_pem;
    std::chrono::milliseconds total_timeout = kProbeTimeout;
    std::size_t body_limit = kMaxBodyBytes;
};

// The proxy settings captured at start and the compiled-in public roots.
ProbeOptions default_probe_options();

// Runs the whole probe on the calling thread (blocking, at most about the
// time-out). Tests call it with their own options.
ProbeResult run_probe(std::string_view text, bool tls_strict, const ProbeOptions& options);

// The probe as the commands use it: normalisation on the calling thread,
// the network work on the runtime's blocking pool. Waits for the result
// without starving the worker pool when called from a runtime task; any
// other thread (the setup hook on the UI thread) simply blocks.
ProbeResult probe_server(std::string_view text, bool tls_strict);

}  // namespace mv::probe
