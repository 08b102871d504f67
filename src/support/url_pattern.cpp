/*
 * Compiles origin-shaped URL patterns into an Origin and matches URLs against it, and also matches
 * label globs. compile rebuilds a plain URL text by undoing host escapes, parses it with parse and
 * keeps only the resulting origin. Matching is therefore an equality test on scheme, host and
 * port. origin_pattern_text writes the escaped form that compile reads back.
 */
#include "support/url_pattern.hpp"

#include <vector>

namespace mv::url {

namespace {

// Characters with a meaning of their own in the URL Pattern syntax.
bool is_pattern_syntax(char c) {
    switch (c) {
        case ':': case '*': case '(': case ')': case '{': case '}': case '+': case '?':
        case '\\':
            return true;
        default:
            return false;
    }
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '-' || c == '.';
}

constexpr const char* kUnsupported = "unsupported URL pattern";

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    std::string_view rest = text;
    if (rest.ends_with("/*")) rest.remove_suffix(2);

    auto separator = rest.find("://");
    if (separator == std::string_view::npos || separator == 0) return fail(kUnsupported);
    std::string literal(rest.substr(0, separator + 3));
    for (char c : rest.substr(0, separator)) {
        if (!is_scheme_char(c)) return fail(kUnsupported);
    }

    // Host (with its escapes undone) and an optional ":" port of digits.
    bool inside_brackets = false;
    bool in_port = false;
    bool port_digits = false;
    for (std::size_t i = separator + 3; i < rest.size(); ++i) {
        char c = rest[i];
        if (in_port) {
            if (c < '0' || c > '9') return fail(kUnsupported);
            port_digits = true;
            literal += c;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == rest.size()) return fail(kUnsupported);
            literal += rest[++i];
            continue;
        }
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        if (c == ':' && !inside_brackets) {
            in_port = true;
            literal += c;
            continue;
        }
        if (is_pattern_syntax(c) || c == '/' || c == '#' || c == '@') return fail(kUnsupported);
        literal += c;
    }
    if (in_port && !port_digits) return fail(kUnsupported);

    auto parsed = parse(literal);
    if (!parsed) return fail(kUnsupported);
    auto origin = parsed->origin();
    // Opaque origins, such as file URLs and non-special schemes, are refused, and so are blob
    // URLs, whose origin belongs to the wrapped URL.
    if (!origin || parsed->scheme == "blob") return fail(kUnsupported);

    UrlPattern pattern;
    pattern.text_ = std::string(text);
    pattern.origin_ = std::move(*origin);
    return pattern;
}

// url.host is optional, and a URL without a host never equals the origin's host string.
bool UrlPattern::matches(const Url& url) const {
    // The URL's own scheme, host and port, not the origin it may wrap.
    return url.scheme == origin_.scheme && url.host == origin_.host &&
           url.port == origin_.port;
}

// Text that fails to parse matches no pattern.
bool UrlPattern::matches(std::string_view url_text) const {
    auto parsed = parse(url_text);
    return parsed && matches(*parsed);
}

// Escapes reserved characters so that compile reads the same host back; "[::1]" becomes "[\:\:1]".
std::string origin_pattern_text(const Origin& origin) {
    std::string out = origin.scheme + "://";
    for (char c : origin.host) {
        if (is_pattern_syntax(c)) out += '\\';
        out += c;
    }
    if (origin.port) out += ":" + std::to_string(*origin.port);
    return out;
}

}  // namespace mv::url

namespace mv {

// After a mismatch that follows a '*', the star is retried covering one more label character.
// Example: "a*c" against "abc": 'a' matches, '*' records resume 1, 'c' fails against 'b' so l
// moves to 2, then 'c' matches and p ends at 3.
bool LabelGlob::matches(std::string_view label) const {
    // Greedy matching with backtracking to the last "*".
    std::string_view pattern = text_;
    std::size_t p = 0, l = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty run, so "main*" matches "main".
    return p == pattern.size();
}

}  // namespace mv
