/*
 * Converts between UTF-8 and UTF-16 one code point at a time. utf8_to_utf16 takes each code point
 * from next_code_point, which checks the lead byte and narrows the second byte's range, and
 * append_utf16 writes it as one unit or a surrogate pair. utf16_to_utf8 joins a high surrogate
 * only with the low one right after it.
 */
#include "desktop_clipboard/utf16_text.hpp"

#include <cstdint>

#include "support/unicode.hpp"

namespace mv::clipboard {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Example: U+1F600 less 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600
        // & 0x3FF is 0x200, giving 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one code point at text[i]; advances i past it, or past the maximal
// ill-formed subpart (at least one byte) and yields U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t cp;
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0, C1 and F5 to FF fall to the else branch and become one U+FFFD each.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        // E0 needs A0 or more to refuse overlong forms, and ED stops at 9F so surrogates are
        // refused; F0 and F4 bound four-byte values in the same way.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        return kReplacement;
    }
    std::size_t k = 1;
    for (; k < length; ++k) {
        // At the end of the text, i moves only past the bytes read: E2 82 at the end moves 2 and
        // yields one U+FFFD.
        if (i + k >= text.size()) break;
        const std::uint8_t next = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (next < lo || next > hi) break;
        cp = (cp << 6) | (next & 0x3F);
    }
    i += k;
    return k == length ? cp : kReplacement;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Each byte gives at most one unit, and four bytes give two, so this reserve always suffices.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) append_utf16(out, next_code_point(text, i));
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            unicode::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unicode::append_utf8(out, kReplacement);
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace mv::clipboard
