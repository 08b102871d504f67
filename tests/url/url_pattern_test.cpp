// The remote URL patterns of the permission tables and the label globs.
#include <gtest/gtest.h>

#include "support/url.hpp"
#include "support/url_pattern.hpp"

namespace {

using mv::url::UrlPattern;

// One table row: the pattern text, the URL text to test against it, and whether the row expects a
// match.
struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

class PatternMatch : public testing::TestWithParam<MatchCase> {};

// Every row's pattern must compile. A failed compile stops that row and reports the error text
// instead of testing the match.
TEST_P(PatternMatch, MatchesSameSchemeHostAndPortOnly) {
    const auto& c = GetParam();
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches);
}

// Scheme, host and port must agree after normalisation: host case, a default port written out
// (443, 80), IPv6 zero runs and non-dotted IPv4 forms all compare equal. Path, query, fragment and
// credentials are ignored. Suffixed hosts, subdomains and blob: wrappers are rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternMatch,
    testing::Values(
        MatchCase{"https://panel.example", "https://panel.example", true},
        MatchCase{"https://panel.example", "https://panel.example/remote", true},
        MatchCase{"https://panel.example/*", "https://panel.example/remote/dev42?x=1#y", true},
        MatchCase{"https://panel.example/*", "https://PANEL.example:443/", true},
        MatchCase{"https://panel.example/*", "https://user:pw@panel.example/", true},
        MatchCase{"https://panel.example/*", "http://panel.example/", false},
        MatchCase{"https://panel.example/*", "https://panel.example:8443/", false},
        MatchCase{"https://panel.example/*", "https://panel.example.evil/", false},
        MatchCase{"https://panel.example/*", "https://sub.panel.example/", false},
        MatchCase{"https://panel.example/*", "blob:https://panel.example/uuid", false},
        MatchCase{"https://panel.example/*", "not a url", false},
        MatchCase{"https://panel.example/*", "", false},
        MatchCase{"http://panel.example:8080/*", "http://panel.example:8080/remote", true},
        MatchCase{"http://panel.example:8080/*", "http://panel.example/remote", false},
        MatchCase{"http://panel.example:80", "http://panel.example/", true},
        MatchCase{"http://[fd00\\:\\:1]:8080", "http://[fd00:0::1]:8080/x", true},
        MatchCase{"http://[fd00\\:\\:1]:8080/*", "http://[fd00::2]:8080/x", false},
        MatchCase{"http://127.0.0.1:8080/*", "http://0x7f.1:8080/", true},
        MatchCase{"https://xn--bcher-kva.example/*", "https://b\xC3\xBC" "cher.example/", true}));

TEST(UrlPattern, RefusesOtherShapes) {
    for (const char* text :
         {"https://*.example", "https://panel.example/remote", "https://panel.example:*",
          "https://[fd00::1]", "https://", "panel.example", "file:///x", "foo://bar",
          "https://panel.example:", "https://panel.example/*/*", "https://panel.example\\"}) {
        EXPECT_FALSE(UrlPattern::compile(text).has_value()) << text;
    }
}

// origin_pattern_text turns a parsed origin back into pattern text that compile accepts.
TEST(UrlPattern, EscapesTheHostOfAnOriginAndCompilesIt) {
    // The third host holds parentheses, a star and a plus. Its pattern must still compile and
    // match, so those characters must not act as wildcards.
    for (const char* address : {"http://[fd00::1]:8080/", "https://panel.example",
                                "https://(odd)*+.example:8443/"}) {
        auto url = mv::url::parse(address);
        ASSERT_TRUE(url.has_value()) << address;
        auto text = mv::url::origin_pattern_text(*url->origin());
        for (const auto& pattern_text : {text, text + "/*"}) {
            auto pattern = UrlPattern::compile(pattern_text);
            ASSERT_TRUE(pattern.has_value()) << pattern_text;
            EXPECT_TRUE(pattern->matches(*url)) << pattern_text;
        }
    }
    auto ipv6 = mv::url::parse("http://[fd00::1]:8080");
    // The colons in the IPv6 host come out backslash-escaped, the same form the match table uses.
    EXPECT_EQ(mv::url::origin_pattern_text(*ipv6->origin()), "http://[fd00\\:\\:1]:8080");
}

// One glob row: the glob, the label to test, and the expected outcome.
struct GlobCase {
    const char* glob;
    const char* label;
    bool matches;
};

class Glob : public testing::TestWithParam<GlobCase> {};

// Matching is anchored at both ends and case-sensitive. A star matches any run, including an empty
// one.
TEST_P(Glob, StarMatchesAnyRun) {
    const auto& c = GetParam();
    EXPECT_EQ(mv::LabelGlob(c.glob).matches(c.label), c.matches);
}

// Only the star is special. "s?ssion" not matching "session" shows that '?' is not a wildcard.
INSTANTIATE_TEST_SUITE_P(Table, Glob,
                         testing::Values(GlobCase{"*", "", true}, GlobCase{"*", "main", true},
                                         GlobCase{"main", "main", true},
                                         GlobCase{"main", "main2", false},
                                         GlobCase{"main", "Main", false},
                                         GlobCase{"session-*", "session-dev42", true},
                                         GlobCase{"session-*", "session-", true},
                                         GlobCase{"session-*", "session", false},
                                         GlobCase{"session-*", "xsession-1", false},
                                         GlobCase{"a*b*c", "aXbYbZc", true},
                                         GlobCase{"a*b*c", "aXbYbZ", false},
                                         GlobCase{"*-*", "session-1", true},
                                         GlobCase{"s?ssion", "session", false}));

}  // namespace
