/*
 * Turns a command's answer value into the compact JSON text the page receives: std::visit picks
 * one writer per form, so a JSON value goes through dump_compact, ready-made text passes as it is,
 * and raw bytes become quoted Base64.
 */
#include "support/answer.hpp"

#include <span>

#include "support/base64.hpp"

namespace mv {

std::string dump_compact(const AnswerValue& value) {
    struct Writer {
        std::string operator()(const OrderedJson& json) const { return dump_compact(json); }
        std::string operator()(const JsonText& text) const { return text.text; }
        std::string operator()(const RawBytes& raw) const {
            return "\"" + base64::encode(std::span<const std::uint8_t>(raw.bytes.data(), raw.bytes.size())) + "\"";
        }
        std::string operator()(const RoomBytes&) const { return "\"\""; }
    };
    return std::visit(Writer{}, value);
}

}  // namespace mv
