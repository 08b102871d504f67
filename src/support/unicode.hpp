#pragma once
// Unicode helpers: UTF-8 decoding and encoding, White_Space trimming, UTF-8
// validity, lower-casing.
#include <cstddef>
#include <string>
#include <string_view>

namespace mv::unicode {

// Decodes the UTF-8 sequence that starts at text[at] (at < text.size()):
// its length in bytes with the code point in code_point, or 0 when no valid
// sequence starts there. Strict: overlong forms, surrogates, code points
// above U+10FFFF and sequences cut short are invalid.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point);

// Appends the UTF-8 form of code_point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space code points from both ends of UTF-8 text. Invalid UTF-8
// at an end is left in place (only whole, valid code points are trimmed).
std::string_view trim(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Full Unicode lower-casing in the root locale (final sigma handled).
// Invalid UTF-8 sequences are kept as U+FFFD.
std::string to_lower(std::string_view text);

}  // namespace mv::unicode
