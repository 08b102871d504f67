#include "shell/sent_text_in_log.hpp"

namespace mv::shell {

std::string sent_text_in_log(std::string_view text) {
    if (text.size() <= kLoggedPrefixBytes) return std::string(text);
    std::size_t cut = kLoggedPrefixBytes;
    // Back to the first byte of a sequence: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace mv::shell
