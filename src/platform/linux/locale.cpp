// The preferred interface language from the POSIX locale variables.
#include "platform/locale.hpp"

#include <array>
#include <string_view>

#include "platform/environment.hpp"

namespace mv::platform {
namespace {

// "pt_BR.UTF-8" -> "pt-BR", "de_DE@euro" -> "de-DE"; "C", "POSIX" and
// anything that does not look like a language tag name no language.
std::optional<std::string> tag_from_locale_name(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string tag;
    bool part_start = true;
    for (char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '_' || c == '-') {
            if (part_start) return std::nullopt;
            tag += '-';
            part_start = true;
        } else if (alnum) {
            tag += c;
            part_start = false;
        } else {
            return std::nullopt;
        }
    }
    if (part_start) return std::nullopt;
    return tag;
}

// The first non-empty entry of a colon-separated list such as LANGUAGE.
std::string_view first_entry(std::string_view list) {
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto entry = list.substr(0, colon);
        if (!entry.empty()) return entry;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

// The first variable that holds something decides, as with the C library's
// own precedence; an empty variable counts as unset.
std::optional<std::string> preferred_ui_language() {
    constexpr std::array<std::string_view, 4> variables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (auto variable : variables) {
        auto value = env_get(variable);
        if (!value) continue;
        std::string_view name = variable == "LANGUAGE" ? first_entry(*value) : std::string_view(*value);
        if (name.empty()) continue;
        return tag_from_locale_name(name);
    }
    return std::nullopt;
}

}  // namespace mv::platform
