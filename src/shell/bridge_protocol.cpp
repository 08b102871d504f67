#include "shell/bridge_protocol.hpp"

#include <cstdint>

namespace mv::shell {

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return fail("request is not a JSON object");
    Json& root = *parsed;

    auto text_member = [&](const char* name) -> const std::string* {
        auto it = root.find(name);
        if (it == root.end() || !it->is_string()) return nullptr;
        return it->get_ptr<const std::string*>();
    };
    const std::string* key = text_member("key");
    const std::string* command = text_member("cmd");
    const std::string* document = text_member("doc");
    if (key == nullptr || command == nullptr || document == nullptr) {
        return fail("request lacks key, cmd or doc");
    }

    BridgeRequest request{*key, *command, *document, Json::object()};
    if (auto bytes = root.find("bytes"); bytes != root.end()) {
        if (!bytes->is_array()) return fail("bytes is not an array");
        Bytes data;
        data.reserve(bytes->size());
        for (const Json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
                return fail("bytes holds a value outside 0..255");
            }
            data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        request.payload = std::move(data);
    } else if (auto args = root.find("args"); args != root.end()) {
        request.payload = std::move(*args);
    }
    return request;
}

std::string compact_json(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string answer_envelope(const Answer& answer) {
    if (answer) return "{\"ok\":true,\"value\":" + compact_json(*answer) + "}";
    return "{\"ok\":false,\"error\":" + compact_json(OrderedJson(answer.error())) + "}";
}

}  // namespace mv::shell
