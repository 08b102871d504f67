#include "lib/setup_hook.hpp"

#include "lib/browser_arguments.hpp"
#include "lib/config/config_store.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "platform/environment.hpp"

namespace mv::startup {
namespace {

Status show_dashboard(App& app, const std::string& server_url) {
    auto dashboard = windows::dashboard_url(server_url);
    if (!dashboard) return fail(dashboard.error());
    return windows::show_main_window(app.shell,
                                     windows::MainWindowTarget::external(std::move(*dashboard)));
}

// Probes the candidate of the environment or the side-car file and saves a
// panel that passes. False when there is none or it does not pass.
Result<bool> adopt_candidate_panel(App& app, const SetupInputs& inputs) {
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    std::optional<std::string> candidate = env_server_url();
    if (!candidate && inputs.read_sidecar) candidate = inputs.read_sidecar();
    if (!candidate) return false;

    // Blocks the UI thread; no window exists yet. The probe has its own
    // time limit, and its error text is not shown.
    probe::ProbeResult probed = app.probe(*candidate, config->tls_strict);
    if (!probed.ok) return false;
    if (Status granted = app.grant_panel(probed.normalized_url); !granted) {
        return fail(granted.error());
    }
    Status saved = update_config(app.app_identifier, [&](AppConfig& saved_config) {
        saved_config.server_url = probed.normalized_url;
        saved_config.discovered_via = env_server_url() ? "env" : "embedded";
    });
    if (!saved) return fail(saved.error());
    return true;
}

}  // namespace

Status setup_hook(App& app, const SetupInputs& inputs) {
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    if (config->server_url) {
        if (Status granted = app.grant_panel(*config->server_url); !granted) return granted;
    }

    config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    if (config->tls_strict) {
        // Before the first webview exists, so that it checks certificates.
        platform::env_set(kTlsStrictVar, "1");
        if (inputs.browser_arguments_set_at_start) {
            platform::env_set(kBrowserArgumentsVar, kStrictBrowserArguments);
        }
    }
    if (config->server_url) return show_dashboard(app, *config->server_url);

    auto adopted = adopt_candidate_panel(app, inputs);
    if (!adopted) return fail(adopted.error());
    if (*adopted) {
        config = load_config(app.app_identifier);
        if (!config) return fail(config.error());
        if (config->server_url) return show_dashboard(app, *config->server_url);
    }
    return windows::show_main_window(app.shell,
                                     windows::MainWindowTarget::local_page("setup.html"));
}

}  // namespace mv::startup
