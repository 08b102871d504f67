#include "shell/outside_content.hpp"

#include <algorithm>
#include <cctype>

#include "shell/page_origin.hpp"

namespace mv::shell {

namespace {

// The scheme of an address, lower-cased; empty when it has none. Leading
// spaces and controls are stripped as the engine strips them.
std::string scheme_of(std::string_view address) {
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) address.remove_prefix(1);
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (const char c : address.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(u));
    }
    return std::isalpha(static_cast<unsigned char>(scheme.empty() ? '0' : scheme.front())) ? scheme : std::string();
}

// At most this many sites are named in a title; the rest are counted.
constexpr std::size_t kNamedSites = 3;

}  // namespace

std::optional<std::string> outside_site(std::string_view frame_address, std::string_view shown_address) {
    const std::string scheme = scheme_of(frame_address);
    if (scheme == "about" || scheme == "javascript") return std::nullopt;
    const auto shown = page_origin(shown_address);
    // A page without an origin has none of the rights guarded here (and
    // nothing shown yet, the window's first load, is none).
    if (!shown) return std::nullopt;
    if (const auto origin = page_origin(frame_address)) {
        if (origin == shown) return std::nullopt;
        return origin;
    }
    // No origin of its own to compare: another site's, named by its kind.
    return scheme.empty() ? std::string("an address without a scheme") : scheme + ":";
}

std::string page_and_sites_say(std::string_view page, const std::vector<std::string>& sites) {
    std::string named;
    const std::size_t shown = std::min(sites.size(), kNamedSites);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) named += ", ";
        named += sites[i];
    }
    if (sites.size() > shown) named += " and " + std::to_string(sites.size() - shown) + " more";
    return std::string(page) + " or content it holds from other sites (" + named + ") says";
}

}  // namespace mv::shell
