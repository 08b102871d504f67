#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace mv::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// Appends the text of bytes to out, written once in place.
void encode_append(std::string& out, std::span<const std::uint8_t> bytes);

// Strict decoding: canonical padding required, the unused low bits of the last
// symbol must be zero, nothing but alphabet and padding inside the text.
// The error is the decoder's message alone ("Invalid symbol 33, offset 4.",
// "Invalid input length: 5", "Invalid last symbol 66, offset 2.",
// "Invalid padding"); callers that answer a page prefix it, see decode_for_page.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

// What commands use for Base64 text from a page: trims Unicode White_Space at
// both ends, decodes strictly, and words a failure "base64 decode: <message>".
Result<std::vector<std::uint8_t>> decode_for_page(std::string_view text);

}  // namespace mv::base64
