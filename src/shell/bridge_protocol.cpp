#include "shell/bridge_protocol.hpp"

#include <cstdint>
#include <span>

#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace mv::shell {

namespace {

constexpr const char* kNotJson = "invalid args: the message is not well-formed JSON text";

}  // namespace

Result<Payload> parse_bridge_payload(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return fail(kNotJson);
    if (!parsed->is_object()) return fail(kNoRequest);
    Json& root = *parsed;

    if (auto bytes = root.find("bytes"); bytes != root.end()) {
        if (!bytes->is_array()) return fail(kNoRequest);
        Bytes data;
        data.reserve(bytes->size());
        for (const Json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail(kNoRequest);
            data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        return Payload(std::in_place_type<Bytes>, std::move(data));
    }
    if (auto args = root.find("args"); args != root.end()) return Payload(std::in_place_type<Json>, std::move(*args));
    return Payload(std::in_place_type<Json>, Json::object());
}

namespace {

// True when the text goes into JSON as it is: no control character, quote or
// backslash, and plain ASCII (so no UTF-8 to check or replace).
bool needs_no_escape(std::string_view text) {
    unsigned char bad = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        bad |= static_cast<unsigned char>((byte < 0x20) | (byte >= 0x80) | (byte == '"') | (byte == '\\'));
    }
    return bad == 0;
}

// Appends the compact JSON text of value; large plain strings (a Base64
// chunk, a listing's path) skip the escaper and are copied once.
void append_json(std::string& out, const OrderedJson& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (needs_no_escape(text)) {
            out.reserve(out.size() + text.size() + 2);
            out += '"';
            out += text;
            out += '"';
            return;
        }
    }
    if (is_json_text(value)) {
        out += json_text_of(value);
        return;
    }
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        out += '"';
        out += base64::encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        out += '"';
        return;
    }
    out += value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string compact_json(const OrderedJson& value) {
    std::string out;
    append_json(out, value);
    return out;
}

std::string answer_envelope(const Answer& answer) {
    constexpr std::string_view kOk = "{\"ok\":true,\"value\":";
    constexpr std::string_view kFailed = "{\"ok\":false,\"error\":";
    std::string out;
    if (answer) {
        std::size_t hint = 0;
        if (answer->is_string()) hint = answer->get_ref<const std::string&>().size();
        else if (is_json_text(*answer)) hint = json_text_of(*answer).size();
        else if (answer->is_binary()) hint = answer->get_binary().size() / 3 * 4 + 4;
        out.reserve(kOk.size() + hint + 3);
        out += kOk;
        append_json(out, *answer);
    } else {
        out += kFailed;
        append_json(out, OrderedJson(answer.error()));
    }
    out += '}';
    return out;
}

}  // namespace mv::shell
