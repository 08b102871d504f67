#include "desktop_files/path_text.hpp"

#include "support/unicode.hpp"

namespace mv::desktop_files {
namespace {

// Length of the valid UTF-8 sequence at the start of text, 0 when invalid.
std::size_t valid_sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length;
    char32_t code_point;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) return 0;
    if (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF)) return 0;
    return length;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string text;
    text.reserve(raw.size());
    std::string_view rest(raw);
    while (!rest.empty()) {
        const std::size_t length = valid_sequence_length(rest);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            rest.remove_prefix(1);
        } else {
            text.append(rest.substr(0, length));
            rest.remove_prefix(length);
        }
    }
    return text;
}

std::string strict_name(const std::filesystem::path& path) {
    std::string name = path.filename().native();
    if (!unicode::is_valid_utf8(name)) return {};
    return name;
}

std::string_view trimmed(std::string_view text) { return unicode::trim(text); }

}  // namespace mv::desktop_files
