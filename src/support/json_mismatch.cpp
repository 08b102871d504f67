/*
 * Builds the wording of JSON type and value mismatches. Small helpers name a found value by its
 * kind and text, and describe maps any Json value onto those names. invalid_type and invalid_value
 * then join a found text and an expected text. Numbers and strings go through float_text and
 * quoted, so the found part reads the same whichever reader produced it.
 */
#include "support/json_mismatch.hpp"

#include <charconv>
#include <cstdlib>
#include <cstdio>

#include "support/unicode.hpp"

namespace mv::json_mismatch {

std::string float_text(double value) {
    // Shortest digits that read back as the same number, then written out in
    // plain decimal notation.
    char buffer[64];
    // Shortest scientific form first; for a finite value it has one digit before any point and an
    // "e" exponent: 1e20 gives "1e+20", 0.5 gives "5e-01", 1.5 gives "1.5e+00".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    if (error != std::errc{}) return "NaN";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    // Infinities and NaN have no exponent to unpack, so they are returned as written, sign
    // included.
    if (sci == "inf" || sci == "-inf" || sci.find("nan") != std::string_view::npos) {
        return std::string(sci);
    }

    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    // atoi reads the sign of "+20" or "-01" by itself.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // The decimal point stands after (exponent + 1) digits.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // Worked cases: "5e-01" has digits "5" and point 0, so "0." is followed by no zeros and then
    // "5". "1e+20" has point 21, past its one digit, so 20 zeros and ".0" follow. "1.5e+00" has
    // point 1 inside "15", giving "1.5".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = unicode::decode_utf8(text, i, cp);
        // A byte that starts no valid sequence becomes one U+FFFD, and only that byte is skipped,
        // so each bad byte gets its own replacement.
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
                    out += escape;
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

std::string unsigned_integer(std::uint64_t value) {
    return "integer `" + std::to_string(value) + "`";
}
std::string signed_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string floating_point(double value) {
    return "floating point `" + float_text(value) + "`";
}
std::string string_value(std::string_view text) { return "string " + quoted(text); }
std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return std::string(null_value);
        case Json::value_t::boolean: return boolean(value.get<bool>());
        case Json::value_t::number_unsigned: return unsigned_integer(value.get<std::uint64_t>());
        case Json::value_t::number_integer: return signed_integer(value.get<std::int64_t>());
        case Json::value_t::number_float: return floating_point(value.get<double>());
        case Json::value_t::string: return string_value(value.get_ref<const std::string&>());
        case Json::value_t::array: return std::string(sequence);
        case Json::value_t::object: return std::string(map);
        case Json::value_t::binary: return "byte array";
        // Only a discarded value leaves the switch, and it is described as "unit value".
        case Json::value_t::discarded: break;
    }
    return "unit value";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

}  // namespace mv::json_mismatch
