/*
 * Gives AppConfig two JSON forms. to_json answers get_config with the version the record holds.
 * written_form builds the file text by hand, so field order, indentation and spacing stay fixed.
 */
#include "lib/config/app_config.hpp"

namespace mv {

OrderedJson to_json(const AppConfig& config) {
    OrderedJson json = OrderedJson::object();
    json["config_version"] = config.config_version;
    json["server_url"] = text_or_null(config.server_url);
    json["tls_strict"] = config.tls_strict;
    json["discovered_via"] = text_or_null(config.discovered_via);
    json["ui_lang"] = text_or_null(config.ui_lang);
    return json;
}

std::string written_form(const AppConfig& config) {
    const auto text = [](const std::optional<std::string>& value) {
        return dump_compact(text_or_null(value));
    };
    // config_version is always written as 1, whatever the record holds; to_json reports the held
    // value instead.
    return "{\n"
           "  \"config_version\": 1,\n"
           "  \"server_url\": " + text(config.server_url) + ",\n"
           "  \"tls_strict\": " + (config.tls_strict ? "true" : "false") + ",\n"
           "  \"discovered_via\": " + text(config.discovered_via) + ",\n"
           "  \"ui_lang\": " + text(config.ui_lang) + "\n"
           "}";
}

}  // namespace mv
