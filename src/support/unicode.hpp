#pragma once
// Unicode helpers: White_Space trimming, UTF-8 validity, lower-casing.
#include <string>
#include <string_view>

namespace mv::unicode {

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
