#pragma once
// Percent-encoding of URL parts, by the encode sets of the URL Standard.
// Works on UTF-8 bytes: every byte above 0x7E is in every set, so encoding
// byte by byte gives the same text as encoding code point by code point.
#include <string>
#include <string_view>

namespace mv::url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends bytes to out, each byte of the set written as "%XX" (upper case).
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as "%XX": a value that reads back whole from a query string.
std::string percent_encode_component(std::string_view bytes);

// "%41" becomes "A"; a "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace mv::url
