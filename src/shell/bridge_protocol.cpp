#include "shell/bridge_protocol.hpp"

#include <cstdint>

namespace mv::shell {

namespace {

constexpr const char* kNotJson = "invalid args: the message is not well-formed JSON text";
constexpr const char* kNoRequest = "invalid args: the message is no bridge request";

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
    Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return fail(kNotJson);
    if (!root.is_object()) return fail(kNoRequest);

    auto command = root.find("cmd");
    if (command == root.end() || !command->is_string()) return fail(kNoRequest);

    BridgeRequest request{command->get<std::string>(), Json::object()};
    if (auto bytes = root.find("bytes"); bytes != root.end()) {
        if (!bytes->is_array()) return fail(kNoRequest);
        Bytes data;
        data.reserve(bytes->size());
        for (const Json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail(kNoRequest);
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
