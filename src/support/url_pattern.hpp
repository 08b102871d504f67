#pragma once
// The two shapes of remote URL pattern that the permission tables hold, and
// the label globs of their window patterns.
//
// A URL pattern is an origin ("https://panel.example:8443"), optionally
// followed by "/*". Parts a pattern leaves out match anything, so both shapes
// match every URL with the same scheme, host and port (an absent port being
// the scheme's default). Inside the host, characters that the URL Pattern
// syntax reserves are escaped with "\", as the colons of an IPv6 host are:
// "http://[fd00\:\:1]:8080".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/url.hpp"

namespace mv::url {

class UrlPattern {
public:
    // Fails for any text that is not one of the two shapes.
    static Result<UrlPattern> compile(std::string_view text);

    const std::string& text() const { return text_; }
    bool matches(const Url& url) const;
    bool matches(std::string_view url_text) const;

private:
    std::string text_;
    Origin origin_;
};

// The pattern text of an origin: its serialisation with the host escaped.
std::string origin_pattern_text(const Origin& origin);

}  // namespace mv::url

namespace mv {

// A window or webview label pattern in which "*" stands for any run of
// characters (the empty run included); every other character is literal.
class LabelGlob {
public:
    explicit LabelGlob(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    bool matches(std::string_view label) const;

private:
    std::string text_;
};

}  // namespace mv
