#include "support/json_text_scan.hpp"

namespace mv {

namespace {

// The code unit of the four hex digits at text[at], if they are four.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The unit of a "\uXXXX" escape starting at text[at], if there is one.
std::optional<unsigned> unicode_escape(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    return hex_unit(text, at + 2);
}

}  // namespace

JsonTextScan scan_json_text(std::string_view text, std::size_t max_nesting) {
    JsonTextScan scan;
    std::size_t depth = 0;
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > max_nesting) {
                    scan.too_deep_at = i;
                    return scan;
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        // An escape: "\uXXXX" is examined, any other skips its one character
        // (so the backslash of "\\ud800" escapes the second backslash).
        const auto unit = unicode_escape(text, i);
        if (!unit) {
            i += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const auto next = unicode_escape(text, i + 6);
            if (next && is_low_surrogate(*next)) {
                i += 12;
                continue;
            }
            scan.lone_surrogates.push_back(i);
        } else if (is_low_surrogate(*unit)) {
            scan.lone_surrogates.push_back(i);
        }
        i += 6;
    }
    return scan;
}

}  // namespace mv
