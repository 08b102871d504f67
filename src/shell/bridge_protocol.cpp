#include "shell/bridge_protocol.hpp"

#include <cstdint>
#include <span>
#include <variant>

#include "support/base64.hpp"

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
    out += dump_compact(value);
}

// Appends the text of an answer's value, as dump_compact(AnswerValue);
// bytes are encoded straight into place (their text needs no escaping).
void append_value(std::string& out, const AnswerValue& value) {
    if (const auto* json = std::get_if<OrderedJson>(&value)) {
        append_json(out, *json);
    } else if (const auto* text = std::get_if<JsonText>(&value)) {
        out += text->text;
    } else if (const auto* raw = std::get_if<RawBytes>(&value)) {
        out += '"';
        base64::encode_append(out, std::span<const std::uint8_t>(raw->bytes.data(), raw->bytes.size()));
        out += '"';
    } else {
        out += dump_compact(value);
    }
}

// A guess of the size of an answer's value text, to make room once.
std::size_t value_size_hint(const AnswerValue& value) {
    if (const auto* json = std::get_if<OrderedJson>(&value))
        return json->is_string() ? json->get_ref<const std::string&>().size() : 0;
    if (const auto* text = std::get_if<JsonText>(&value)) return text->text.size();
    if (const auto* raw = std::get_if<RawBytes>(&value)) return raw->bytes.size() / 3 * 4 + 4;
    return 0;
}

}  // namespace

std::string answer_envelope(const Answer& answer) {
    constexpr std::string_view kFailed = "{\"ok\":false,\"error\":";
    std::string out;
    if (answer) {
        out.reserve(kOkEnvelopeHead.size() + value_size_hint(*answer) + 3);
        out += kOkEnvelopeHead;
        append_value(out, *answer);
    } else {
        out += kFailed;
        append_json(out, OrderedJson(answer.error()));
    }
    out += kEnvelopeTail;
    return out;
}

}  // namespace mv::shell
