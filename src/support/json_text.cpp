/*
 * Writes JSON string and number text straight into a caller's buffer. append_json_string wraps
 * append_json_string_content in quotes. The content writer falls back on the JSON library's own
 * dump whenever the text holds invalid UTF-8, so the result matches dump_compact either way.
 */
#include "support/json_text.hpp"

#include <charconv>

#include "support/unicode.hpp"

namespace mv {
namespace {

// The library's replacement of invalid UTF-8, without the quotes.
void append_replaced_content(std::string& out, std::string_view text) {
    const std::string quoted =
        OrderedJson(std::string(text)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    // The dump is always quoted, so dropping its first and last byte leaves only the content.
    out.append(quoted, 1, quoted.size() - 2);
}

}  // namespace

void append_json_string_content(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    std::size_t copied = 0;  // text before this is in out
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            char32_t code_point = 0;
            const std::size_t length = unicode::decode_utf8(text, at, code_point);
            // One invalid sequence anywhere discards what this call has appended and re-escapes
            // the whole text through the library. Its replacement of bad bytes is what
            // dump_compact writes.
            if (length == 0) {
                out.resize(start);
                append_replaced_content(out, text);
                return;
            }
            at += length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++at;
            continue;
        }
        // Plain bytes since the last escape are copied as one run before this escape.
        out.append(text, copied, at - copied);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
        }
        copied = ++at;
    }
    out.append(text, copied, text.size() - copied);
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    append_json_string_content(out, text);
    out += '"';
}

void append_json_number(std::string& out, std::uint64_t value) {
    char digits[20];
    // Twenty bytes hold the largest value, 18446744073709551615.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace mv
