#pragma once
// The persisted configuration of the client and its JSON forms.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace mv {

struct AppConfig {
    std::uint32_t config_version = 1;
    std::optional<std::string> server_url;  // the normalised panel address
    bool tls_strict = false;
    std::optional<std::string> discovered_via;  // "manual", "env" or "embedded"
    std::optional<std::string> ui_lang;         // a language code

    bool operator==(const AppConfig&) const = default;
};

// The record as get_config answers it: the fields in their order, absent
// texts as null.
OrderedJson to_json(const AppConfig& config);

// The file's content: seven lines, two-space indent, config_version always 1,
// no line break after the closing brace, non-ASCII text written as UTF-8.
std::string written_form(const AppConfig& config);

}  // namespace mv
