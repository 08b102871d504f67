#include "server_probe/server_info.hpp"

#include <optional>

#include "support/json.hpp"

namespace mv::probe {

namespace {

std::optional<std::string> string_member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One JSON text: a single value with nothing but JSON white space around it.
// nlohmann would skip a leading byte-order mark and stop at a NUL byte as if
// the input ended there; JSON allows neither.
std::optional<Json> parse_body(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos) return std::nullopt;
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

ProbeResult judge_server_info(std::string normalized_url, std::string_view body) {
    std::optional<Json> value = parse_body(body);
    if (!value) return failed_probe(std::move(normalized_url), std::string(kBodyError));

    ProbeResult result;
    result.normalized_url = std::move(normalized_url);
    if (value->is_object() && !value->empty()) {
        auto ok = value->find("ok");
        result.ok = ok != value->end() && ok->is_boolean() && ok->get<bool>();
        result.product = string_member(*value, "product");
        result.version = string_member(*value, "version");
        result.panel_name = string_member(*value, "panel_name");
    }
    if (!result.ok) result.error = std::string(kNotAPanel);
    return result;
}

}  // namespace mv::probe
