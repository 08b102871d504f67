#include "lib/config_commands.hpp"

#include "lib/config/config_store.hpp"
#include "lib/language_tag.hpp"
#include "platform/locale.hpp"
#include "support/unicode.hpp"

namespace mv {

namespace {

constexpr const char* kNotALanguageTag =
    "invalid args `lang` for command `set_ui_lang`: expected a language tag of 1 to 35 ASCII "
    "letters, digits and `-`";

}  // namespace

Answer get_client_info() {
    OrderedJson info = OrderedJson::object();
    info["build"] = "0.1.0-production";
    info["client"] = "mirovane-desktop";
    return info;
}

Answer get_server_url(const App& app) {
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    if (!config->server_url) return OrderedJson(nullptr);
    return OrderedJson(*config->server_url);
}

Answer get_config(const App& app) {
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    return to_json(*config);
}

Answer set_tls_strict(const App& app, const shell::CommandCall& call) {
    auto strict = call.args().boolean("strict");
    if (!strict) return fail(strict.error());
    auto saved = update_config(app.app_identifier,
                               [&](AppConfig& config) { config.tls_strict = *strict; });
    if (!saved) return fail(saved.error());
    // Only saved: the pages and the address check take it at the next start.
    // The environment of the running process is left alone, since other
    // threads (GTK, WebKit, the C library) read it without our lock.
    return OrderedJson(nullptr);
}

Answer set_ui_lang(const App& app, const shell::CommandCall& call) {
    auto lang = call.args().optional_text("lang");
    if (!lang) return fail(lang.error());
    // Stored as it came, unless it is empty or white space only. What is
    // left after the trim must be a language tag: the desktop script hands
    // it to the panel as a cookie, and a long text there would make the
    // panel refuse every request.
    std::optional<std::string> stored;
    if (*lang) {
        const std::string_view trimmed = unicode::trim(**lang);
        if (!trimmed.empty()) {
            if (!is_language_tag(trimmed)) return fail(kNotALanguageTag);
            stored = std::move(**lang);
        }
    }
    auto saved = update_config(app.app_identifier,
                               [&](AppConfig& config) { config.ui_lang = stored; });
    if (!saved) return fail(saved.error());
    return OrderedJson(nullptr);
}

Answer get_system_locale() {
    auto language = platform::preferred_ui_language();
    if (!language) return OrderedJson(nullptr);
    return OrderedJson(*language);
}

void add_config_routes(CommandTable& table, const App& app) {
    // The configuration file is read and written off the UI thread; the
    // client's identity and the environment's language need no file.
    table.add("get_client_info", CommandKind::Ui,
              [](const shell::CommandCall&) { return get_client_info(); });
    table.add("get_server_url", CommandKind::Blocking,
              [&app](const shell::CommandCall&) { return get_server_url(app); });
    table.add("get_config", CommandKind::Blocking,
              [&app](const shell::CommandCall&) { return get_config(app); });
    table.add("set_tls_strict", CommandKind::Blocking,
              [&app](const shell::CommandCall& call) { return set_tls_strict(app, call); });
    table.add("set_ui_lang", CommandKind::Blocking,
              [&app](const shell::CommandCall& call) { return set_ui_lang(app, call); });
    table.add("get_system_locale", CommandKind::Ui,
              [](const shell::CommandCall&) { return get_system_locale(); });
}

}  // namespace mv
