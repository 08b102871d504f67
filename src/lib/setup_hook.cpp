#include "lib/setup_hook.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "lib/browser_arguments.hpp"
#include "lib/config_problem.hpp"
#include "lib/config/config_store.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "platform/environment.hpp"
#include "server_probe/certificate_rule.hpp"
#include "server_probe/panel_address.hpp"
#include "shell/browser_arguments.hpp"
#include "shell/error_page.hpp"
#include "support/url_percent.hpp"

namespace mv::startup {
namespace {

// The saved panel's dashboard; the error page instead when no page can be
// loaded from its address (another scheme, a port the web view refuses),
// whose "Change panel…" mends it.
Status show_panel(App& app, const std::string& server_url) {
    auto dashboard = windows::dashboard_url(server_url);
    if (!dashboard) return fail(dashboard.error());
    std::string target = std::move(*dashboard);
    if (auto reason = probe::unloadable_address_reason(server_url)) {
        target = shell::error_page_url(app.shell.local_page_url("error.html"), "other", target, *reason);
    }
    return windows::show_main_window(app.shell, windows::MainWindowTarget::external(std::move(target)));
}

// The pages' certificate rule, from the browser switches' final value: the
// first window is about to be built, and the webview takes them then.
void fix_certificate_rule() {
    probe::fix_pages_certificate_rule(!shell::current_browser_arguments().ignore_certificate_errors);
}

Status show_setup_page(App& app) {
    return windows::show_main_window(app.shell, windows::MainWindowTarget::local_page("setup.html"));
}

// The setup page with a candidate that failed its check: the page puts the
// address into its field and the check's words beside it, as if typed.
Status show_setup_page(App& app, const std::string& address, const std::string& error) {
    std::string page = "setup.html?url=" + url::percent_encode_component(address) +
                       "&error=" + url::percent_encode_component(error);
    return windows::show_main_window(app.shell, windows::MainWindowTarget::local_page(std::move(page)));
}

// A candidate of the environment or the side-car file that failed its check.
struct RefusedCandidate {
    std::string address;
    std::string error;
};

// Probes the candidate of the environment or the side-car file and saves a
// panel that passes. False when there is none or it does not pass; refused
// then holds a candidate that did not.
Result<bool> adopt_candidate_panel(App& app, const SetupInputs& inputs, std::optional<RefusedCandidate>& refused) {
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    std::optional<std::string> candidate = env_server_url();
    if (!candidate && inputs.read_sidecar) candidate = inputs.read_sidecar();
    if (!candidate) return false;

    // Blocks the UI thread; no window exists yet. The probe has its own
    // time limit.
    probe::ProbeResult probed = app.probe(*candidate, config->tls_strict);
    if (!probed.ok) {
        refused = RefusedCandidate{*candidate, probed.error.value_or("")};
        return false;
    }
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

// Reports the reason, then asks: Quit ends the process as a failed setup
// does; the other choice renames the file beside itself and shows the setup
// page. A rename that fails is asked about again, with its own reason.
void offer_fresh_start(App& app, const SetupInputs& inputs, const std::filesystem::path& path,
                       const std::string& reason, const std::string& why) {
    inputs.report(std::string(shell::kSetupFailedPrefix) + reason);
    inputs.ask(unreadable_config_dialog(inputs.product_name, why),
               [&app, inputs, path](std::optional<std::size_t> choice) {
                   if (choice != kStartOverChoice) {
                       inputs.quit(1);
                       return;
                   }
                   auto aside = set_config_aside(app.app_identifier, inputs.aside_stamp());
                   if (!aside) {
                       offer_fresh_start(app, inputs, path, "the file could not be set aside: " + aside.error(),
                                         not_set_aside_sentence(path, aside.error()));
                       return;
                   }
                   fix_certificate_rule();
                   if (Status shown = show_setup_page(app); !shown) {
                       inputs.report(std::string(shell::kSetupFailedPrefix) + shown.error());
                       inputs.quit(1);
                   }
               });
}

// No folder for the configuration: nothing can be set aside or saved, so
// the one way on is Quit.
void refuse_start(App& app, const SetupInputs& inputs, const std::string& reason) {
    auto folder = config_folder_path(app.app_identifier);
    const std::string why = folder ? folder_not_made_sentence(*folder, reason)
                                   : "The client finds no folder for its configuration: neither XDG_CONFIG_HOME "
                                     "nor HOME names one.";
    inputs.report(std::string(shell::kSetupFailedPrefix) + reason);
    inputs.ask(config_folder_dialog(inputs.product_name, why), [inputs](std::optional<std::size_t>) { inputs.quit(1); });
}

// A configuration the start cannot use: put to the operator when there is a
// dialog; else the hook fails with the reason. Without a folder for it
// (the path's own failure) there is nothing to set aside.
Status refuse_file(App& app, const SetupInputs& inputs, const std::string& reason) {
    if (!inputs.ask) return fail(reason);
    auto path = config_file_path(app.app_identifier);
    if (!path) {
        refuse_start(app, inputs, path.error());
        return {};
    }
    offer_fresh_start(app, inputs, *path, reason, unusable_file_sentence(*path, reason));
    return {};
}

}  // namespace

platform::ChoiceDialog unreadable_config_dialog(std::string_view title, std::string_view why) {
    platform::ChoiceDialog dialog;
    dialog.title = std::string(title);
    dialog.heading = "The configuration file cannot be read";
    dialog.text = std::string(why) +
                  "\n\nSetting the file aside renames it beside itself, with the time in its name; nothing is "
                  "deleted. The client then starts over with its setup page.";
    dialog.choices = {"_Quit", "_Set the file aside and start over"};
    return dialog;
}

platform::ChoiceDialog config_folder_dialog(std::string_view title, std::string_view why) {
    platform::ChoiceDialog dialog;
    dialog.title = std::string(title);
    dialog.heading = "The configuration folder cannot be created";
    dialog.text = std::string(why) + "\n\nThe client keeps its settings there and cannot start without it.";
    dialog.choices = {"_Quit"};
    return dialog;
}

std::string unreadable_stamp(std::uint64_t seconds_since_epoch) {
    using namespace std::chrono;
    const sys_seconds now{seconds(seconds_since_epoch)};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[48];
    std::snprintf(text, sizeof text, "unreadable-%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

Status setup_hook(App& app, const SetupInputs& inputs) {
    auto config = load_config(app.app_identifier);
    if (!config) return refuse_file(app, inputs, config.error());
    if (config->server_url) {
        // A saved address that is no address at all is the file's fault too.
        if (Status granted = app.grant_panel(*config->server_url); !granted) {
            return refuse_file(app, inputs, granted.error());
        }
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
    fix_certificate_rule();
    if (config->server_url) return show_panel(app, *config->server_url);

    std::optional<RefusedCandidate> refused;
    auto adopted = adopt_candidate_panel(app, inputs, refused);
    if (!adopted) return fail(adopted.error());
    if (*adopted) {
        config = load_config(app.app_identifier);
        if (!config) return fail(config.error());
        if (config->server_url) return show_panel(app, *config->server_url);
    }
    if (refused) return show_setup_page(app, refused->address, refused->error);
    return show_setup_page(app);
}

}  // namespace mv::startup
