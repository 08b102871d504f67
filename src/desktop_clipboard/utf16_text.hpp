#pragma once
// UTF-8 <-> UTF-16 for the clipboard's wide names. Both directions are
// lossy in the usual way: an ill-formed UTF-8 sequence (each maximal
// subpart) or an unpaired surrogate becomes U+FFFD.
#include <string>
#include <string_view>

namespace mv::clipboard {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace mv::clipboard
