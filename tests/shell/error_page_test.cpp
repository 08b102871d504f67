/*
 * Checks error_page_url, which builds the error page's address from a base, a reason, the failing
 * address and a detail. It also checks the two readers, is_error_page and error_page_failing_url.
 * The round-trip test compares each built address byte for byte, requires it to be recognised, and
 * requires its url parameter to decode back to the input.
 */
#include "shell/error_page.hpp"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

constexpr std::string_view kBase = "mirovane://localhost/error.html";

// The addresses the shell's load failures and the setup hook give the page,
// byte for byte, and the failing address read back whole.
TEST(ErrorPage, AddressesEscapeTheirValuesAndReadBack) {
    struct Case {
        const char* reason;
        const char* failing;
        const char* detail;
        const char* expected;
    };
    // The reason is written unescaped. In url and detail, ':', '/', '?', '=', '&', '#', ';',
    // space, '+', '%' and each non-ASCII byte become %XX, while '~', '.', '_' and '-' stay. An
    // empty detail drops its parameter, but an empty url still writes "url=".
    const Case cases[] = {
        {"no-answer", "http://127.0.0.1:8080/remote", "",
         "mirovane://localhost/error.html?reason=no-answer&url=http%3A%2F%2F127.0.0.1%3A8080%2Fremote"},
        {"other", "http://127.0.0.1:8080/remote?a=1&b=2#top", "a b+c%d=\xC3\xA9~._-",
         "mirovane://localhost/error.html?reason=other&url=http%3A%2F%2F127.0.0.1%3A8080%2Fremote%3Fa%3D1%26b%3D2%23top"
         "&detail=a%20b%2Bc%25d%3D%C3%A9~._-"},
        {"certificate", "https://panel.example/", "it has expired; it was issued for another address",
         "mirovane://localhost/error.html?reason=certificate&url=https%3A%2F%2Fpanel.example%2F"
         "&detail=it%20has%20expired%3B%20it%20was%20issued%20for%20another%20address"},
        {"http-status", "", "HTTP status 500 Internal Server Error",
         "mirovane://localhost/error.html?reason=http-status&url=&detail=HTTP%20status%20500%20Internal%20Server%20Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::string page = error_page_url(kBase, c.reason, c.failing, c.detail);
        EXPECT_EQ(page, c.expected);
        EXPECT_TRUE(is_error_page(page, kBase));
        // Decoding brings back the '&' and '#' the url held, because the escaping kept them from
        // ending the parameter.
        EXPECT_EQ(error_page_failing_url(page, kBase), std::optional<std::string>(c.failing));
    }
}

TEST(ErrorPage, RecognisesOnlyThePageItself) {
    // Matching needs the base exactly as the address's path; a query may follow. A longer name
    // such as error.htmlx, another file, or another scheme or host is not the page.
    const std::pair<const char*, bool> cases[] = {
        {"mirovane://localhost/error.html", true},
        {"mirovane://localhost/error.html?reason=other", true},
        {"mirovane://localhost/error.htmlx?url=http%3A%2F%2Fa", false},
        {"mirovane://localhost/error.js", false},
        {"mirovane://localhost/setup.html?url=http%3A%2F%2Fa", false},
        {"http://127.0.0.1/error.html?url=x", false},
        {"", false},
    };
    for (const auto& [uri, recognised] : cases) {
        EXPECT_EQ(is_error_page(uri, kBase), recognised) << uri;
    }
}

TEST(ErrorPage, FailingAddressIsTheFirstUrlParameter) {
    // Only the first "url" parameter counts. "curl" does not match, because the whole name must
    // match. No url parameter, or another page, gives nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"mirovane://localhost/error.html?reason=timeout&url=http%3A%2F%2Fa%2Fb&detail=x", "http://a/b"},
        {"mirovane://localhost/error.html?url=http%3A%2F%2Fa&url=http%3A%2F%2Fb", "http://a"},
        {"mirovane://localhost/error.html?reason=other&curl=x", std::nullopt},
        {"mirovane://localhost/error.html", std::nullopt},
        {"mirovane://localhost/setup.html?url=http%3A%2F%2Fa", std::nullopt},
    };
    for (const auto& [uri, failing] : cases) {
        EXPECT_EQ(error_page_failing_url(uri, kBase), failing) << uri;
    }
}

}  // namespace
}  // namespace mv::shell
