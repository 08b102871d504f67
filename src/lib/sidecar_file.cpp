/*
 * Finds the side-car file in the executable's folder, reads it whole only if it is a regular file,
 * and takes a trimmed "server_url" string from its JSON. Every failed check gives nothing instead
 * of an error, so a bad file only means there is no candidate.
 */
#include "lib/sidecar_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"

namespace mv::startup {

std::optional<std::string> sidecar_server_url(std::string_view text) {
    // Invalid UTF-8 is refused before the JSON parser sees the text.
    if (!unicode::is_valid_utf8(text)) return std::nullopt;
    // The JSON reader would skip a byte-order mark silently.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto member = value->find("server_url");
    if (member == value->end() || !member->is_string()) return std::nullopt;
    // A whitespace-only value trims to empty, so "  " counts as absent.
    std::string_view trimmed = unicode::trim(member->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> read_sidecar_file(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // A regular file only: opening a FIFO placed there would block the start.
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return sidecar_server_url(text);
}

std::optional<std::string> sidecar_candidate() {
    // Without a known executable folder there is nowhere to look.
    auto dir = platform::executable_dir();
    if (!dir) return std::nullopt;
    return read_sidecar_file(*dir / kSidecarFileName);
}

}  // namespace mv::startup
