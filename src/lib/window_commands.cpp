#include "lib/window_commands.hpp"

#include "lib/config/config_store.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "lib/settings_window.hpp"
#include "lib/window_specs.hpp"
#include "platform/runtime.hpp"

namespace mv {
namespace {

// The value under the first key present, or nullptr; a body that is no
// object (raw bytes included) has no keys.
const Json* either_key(const Payload& payload, const char* key, const char* other) {
    const Json* body = std::get_if<Json>(&payload);
    if (body == nullptr || !body->is_object()) return nullptr;
    if (auto it = body->find(key); it != body->end()) return &*it;
    if (auto it = body->find(other); it != body->end()) return &*it;
    return nullptr;
}

// The main window again on the saved panel's dashboard; nothing without one.
void reopen_main_window(App& app) {
    auto config = load_config(app.app_identifier);
    if (!config || !config->server_url) return;
    auto dashboard = windows::dashboard_url(*config->server_url);
    if (!dashboard) return;
    (void)windows::show_main_window(app.shell, windows::MainWindowTarget::external(std::move(*dashboard)));
}

}  // namespace

Answer open_session(App& app, const shell::CommandCall& call) {
    const Json* id_value = either_key(call.payload, "deviceId", "device_id");
    if (id_value == nullptr || !id_value->is_string()) return fail("deviceId is required");
    const std::string& device_id = id_value->get_ref<const std::string&>();
    if (!windows::is_valid_device_id(device_id)) return fail("Invalid device ID");

    std::string name = device_id;
    const Json* name_value = either_key(call.payload, "deviceName", "device_name");
    if (name_value != nullptr && name_value->is_string() &&
        !name_value->get_ref<const std::string&>().empty()) {
        name = name_value->get<std::string>();
    }

    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    if (!config->server_url) return fail("Server URL is not configured");

    std::string label = std::string(windows::kSessionLabelPrefix) + device_id;
    if (app.shell.has_window(label)) {
        (void)app.shell.focus(label);
        return OrderedJson(nullptr);
    }
    auto page = windows::session_url(*config->server_url, device_id);
    if (!page) return fail(page.error());
    auto spec = windows::session_window_spec(device_id, std::move(*page), name);
    windows::with_client_settings_entry(spec, app.shell);
    auto built = app.shell.build_window(std::move(spec));
    if (!built) return fail(built.error());
    return OrderedJson(nullptr);
}

Answer open_settings(App& app) {
    if (Status opened = windows::open_settings_window(app.shell); !opened) return fail(opened.error());
    return OrderedJson(nullptr);
}

void add_window_routes(CommandTable& table, App& app) {
    table.add("open_session", CommandKind::Task,
              [&app](const shell::CommandCall& call) { return open_session(app, call); });
    table.add("open_settings", CommandKind::Task,
              [&app](const shell::CommandCall&) { return open_settings(app); });
    // The same request as the window's own close button: the window goes
    // away after the answer has been given.
    table.add("close_current_window", CommandKind::Ui, [&app](const shell::CommandCall& call) -> Answer {
        // A session page closes its window on its way back to the devices:
        // with the main window gone, the devices come back in a new one
        // rather than the client ending. The configuration is read off the
        // UI thread, and the main window is asked for before the close.
        if (call.window_label.starts_with(windows::kSessionLabelPrefix) &&
            !app.shell.has_window(windows::kMainLabel)) {
            runtime::spawn([&app, label = call.window_label] {
                reopen_main_window(app);
                (void)app.shell.close(label);
            });
            return OrderedJson(nullptr);
        }
        if (Status posted = app.shell.close(call.window_label); !posted) return fail(posted.error());
        return OrderedJson(nullptr);
    });
}

}  // namespace mv
