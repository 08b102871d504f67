// The URL parser against a table of the URL Standard's tricky inputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/url.hpp"

namespace {

using mv::url::parse;

struct HrefCase {
    const char* input;
    const char* href;  // nullptr: the parser must refuse the input
};

class UrlHref : public testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, SerialisesOrRefuses) {
    const auto& c = GetParam();
    auto url = parse(c.input);
    if (c.href == nullptr) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    } else {
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url->href(), c.href);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlHref,
    testing::Values(
        // Scheme and host case, trailing dot, default ports.
        HrefCase{"HTTPS://Panel.EXAMPLE/remote", "https://panel.example/remote"},
        HrefCase{"https://panel.example.", "https://panel.example./"},
        HrefCase{"https://panel.example:443/", "https://panel.example/"},
        HrefCase{"http://panel.example:80/x", "http://panel.example/x"},
        HrefCase{"http://panel.example:443", "http://panel.example:443/"},
        HrefCase{"https://panel.example:0443", "https://panel.example/"},
        HrefCase{"http://panel.example:0080", "http://panel.example/"},
        HrefCase{"ws://h:80", "ws://h/"},
        HrefCase{"ftp://h:21/", "ftp://h/"},
        HrefCase{"https://panel.example:", "https://panel.example/"},
        HrefCase{"https://panel.example:65535", "https://panel.example:65535/"},
        HrefCase{"https://panel.example:65536", nullptr},
        HrefCase{"https://panel.example:99999999999999999999", nullptr},
        HrefCase{"https://panel.example:8a", nullptr},
        HrefCase{"https://panel.example:0", "https://panel.example:0/"},
        // Stripping of controls, spaces, tabs and newlines.
        HrefCase{"  \x01https://panel.example/ \x1f", "https://panel.example/"},
        HrefCase{"ht\ttp://pa\nnel.ex\rample/", "http://panel.example/"},
        // Slashes and backslashes after a special scheme.
        HrefCase{"https:panel.example", "https://panel.example/"},
        HrefCase{"https:\\\\panel.example\\a\\b", "https://panel.example/a/b"},
        HrefCase{"https:////panel.example", "https://panel.example/"},
        // User info before the last "@".
        HrefCase{"https://user:pa:ss@panel.example/", "https://user:pa%3Ass@panel.example/"},
        HrefCase{"https://a@b@panel.example/", "https://a%40b@panel.example/"},
        HrefCase{"https://@panel.example/", "https://panel.example/"},
        HrefCase{"https://user@/", nullptr},
        // IPv4 number forms.
        HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
        HrefCase{"http://2130706433/", "http://127.0.0.1/"},
        HrefCase{"http://0177.0.0.1/", "http://127.0.0.1/"},
        HrefCase{"http://192.168.1.20./", "http://192.168.1.20/"},
        HrefCase{"http://1.2.3.4.5/", nullptr},
        HrefCase{"http://256.0.0.1/", nullptr},
        HrefCase{"http://1.2.3.09/", nullptr},
        HrefCase{"http://4294967296/", nullptr},
        HrefCase{"http://1.0x/", "http://1.0.0.0/"},
        HrefCase{"http://foo.09/", nullptr},
        HrefCase{"http://09.foo/", "http://09.foo/"},
        // IPv6 and its compressed serialisation.
        HrefCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        HrefCase{"http://[FD00::1]:8080/", "http://[fd00::1]:8080/"},
        HrefCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        HrefCase{"http://[1:0:0:0:2:0:0:3]/", "http://[1::2:0:0:3]/"},
        HrefCase{"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
        HrefCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        HrefCase{"http://[::]/", "http://[::]/"},
        HrefCase{"http://[/", nullptr},
        HrefCase{"http://[::1/", nullptr},
        HrefCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
        HrefCase{"http://[::1::]/", nullptr},
        HrefCase{"http://[::1.2.3]/", nullptr},
        // Forbidden host code points and internationalised domains.
        HrefCase{"https://panel example/", nullptr},
        HrefCase{"https://pa<nel/", nullptr},
        HrefCase{"https://pa%25nel/", nullptr},
        HrefCase{"https://pa%41nel/", "https://paanel/"},
        HrefCase{"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
        HrefCase{"https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/"},
        HrefCase{"https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
        HrefCase{"https://xn--/", nullptr},
        HrefCase{"https://-x-.example/", "https://-x-.example/"},
        HrefCase{"https://a..b/", "https://a..b/"},
        HrefCase{"https://\xE2\x80\x8D/", nullptr},
        HrefCase{"https://\xEF\xBF\xBD/", nullptr},
        HrefCase{"https:///", nullptr},
        HrefCase{"https://", nullptr},
        // Paths, queries and fragments.
        HrefCase{"https://h/a/./b/../c", "https://h/a/c"},
        HrefCase{"https://h/a/%2e%2E/c", "https://h/c"},
        HrefCase{"https://h/a b?c d#e f", "https://h/a%20b?c%20d#e%20f"},
        HrefCase{"https://h/?'", "https://h/?%27"},
        HrefCase{"foo://h/?'", "foo://h/?'"},
        // Other schemes.
        HrefCase{"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        HrefCase{"foo://Host:99/x", "foo://Host:99/x"},
        HrefCase{"foo://h st/", nullptr},
        HrefCase{"file:///C:/panel", "file:///C:/panel"},
        HrefCase{"file://localhost/x", "file:///x"},
        HrefCase{"FILE:c|/x", "file:///c:/x"},
        HrefCase{"blob:https://a.example/uuid", "blob:https://a.example/uuid"},
        // Not absolute.
        HrefCase{"", nullptr},
        HrefCase{"/", nullptr},
        HrefCase{"panel.example", nullptr},
        HrefCase{"1http://x", nullptr}));

struct OriginCase {
    const char* input;
    const char* origin;  // nullptr: opaque
};

class UrlOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigin, SerialisesTheOrigin) {
    const auto& c = GetParam();
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    auto origin = url->origin();
    if (c.origin == nullptr) {
        EXPECT_FALSE(origin.has_value()) << origin->serialize();
    } else {
        ASSERT_TRUE(origin.has_value());
        EXPECT_EQ(origin->serialize(), c.origin);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlOrigin,
    testing::Values(OriginCase{"https://user:pw@Panel.Example:443/remote/login?x=1#top",
                               "https://panel.example"},
                    OriginCase{"http://panel.example:8080/", "http://panel.example:8080"},
                    OriginCase{"http://[fd00::1]:8080", "http://[fd00::1]:8080"},
                    OriginCase{"wss://h:443/", "wss://h"},
                    OriginCase{"ftp://panel.example", "ftp://panel.example"},
                    OriginCase{"blob:https://a.example:8443/uuid", "https://a.example:8443"},
                    OriginCase{"blob:file:///x", nullptr},
                    OriginCase{"blob:foo", nullptr},
                    OriginCase{"file:///C:/panel", nullptr},
                    OriginCase{"foo://panel.example", nullptr},
                    OriginCase{"data:text/html,x", nullptr},
                    OriginCase{"about:blank", nullptr}));

TEST(UrlParse, KeepsTheParts) {
    auto url = parse("https://u:p@panel.example:8443/a/b?q=1#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "panel.example");
    EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->path_text(), "/a/b");
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "f");
}

TEST(UrlParse, NamesTheReasonOfARefusal) {
    EXPECT_EQ(parse("https://h:70000").error(), "invalid port number");
    EXPECT_EQ(parse("https://").error(), "empty host");
    EXPECT_EQ(parse("panel.example").error(), "relative URL without a base");
    EXPECT_EQ(parse("http://[::1").error(), "invalid IPv6 address");
    EXPECT_EQ(parse("http://1.2.3.256").error(), "invalid IPv4 address");
}

}  // namespace
