// The URL parser, URL patterns and label globs. The input is split at its
// first newline: a pattern (or glob) text, then a URL (or label).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view second = newline == std::string_view::npos ? input : input.substr(newline + 1);

    // A parsed URL's serialisation parses again to itself.
    if (auto url = mv::url::parse(second)) {
        const std::string href = url->href();
        auto again = mv::url::parse(href);
        MV_FUZZ_CHECK(again.has_value());
        MV_FUZZ_CHECK(again->href() == href);
        const auto origin = url->origin();
        if (origin) (void)origin->serialize();
        if (origin && (url->scheme == "http" || url->scheme == "https")) {
            // A page address's origin pattern compiles and matches it.
            auto own = mv::url::UrlPattern::compile(mv::url::origin_pattern_text(*origin));
            MV_FUZZ_CHECK(own.has_value());
            MV_FUZZ_CHECK(own->matches(*url));
        }
    }
    if (auto pattern = mv::url::UrlPattern::compile(first)) (void)pattern->matches(second);
    (void)mv::LabelGlob(std::string(first)).matches(second);
    return 0;
}
