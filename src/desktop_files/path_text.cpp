/*
 * Turns paths into page text from their native byte strings. path_text keeps every valid UTF-8
 * sequence and replaces each bad byte, while strict_name refuses the whole name instead.
 */
#include "desktop_files/path_text.hpp"

#include "support/unicode.hpp"

namespace mv::desktop_files {
std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string text;
    text.reserve(raw.size());
    // Each byte that starts no valid sequence becomes U+FFFD.
    std::size_t at = 0;
    while (at < raw.size()) {
        char32_t code_point = 0;
        const std::size_t length = unicode::decode_utf8(raw, at, code_point);
        // A length of 0 means no valid sequence starts here; skipping one byte resumes decoding,
        // so the bytes 0x41 0xFF 0x42 give "A", U+FFFD, "B".
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++at;
        } else {
            text.append(raw, at, length);
            at += length;
        }
    }
    return text;
}

std::string strict_name(const std::filesystem::path& path) {
    std::string name = path.filename().native();
    // All or nothing: one invalid byte empties the whole name rather than being replaced.
    if (!unicode::is_valid_utf8(name)) return {};
    return name;
}

std::string_view trimmed(std::string_view text) { return unicode::trim(text); }

}  // namespace mv::desktop_files
