#include "shell/page_origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mv::shell {
namespace {

TEST(PageOrigin, ADocumentMustBeOfTheCommittedPagesOrigin) {
    const struct {
        const char* document;
        const char* committed;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8080/remote", "http://127.0.0.1:8080/remote?x#y", true},
        {"http://127.0.0.1:8080/remote", "http://127.0.0.1:8080/other", true},
        {"HTTP://127.0.0.1:80/a", "http://127.0.0.1/b", true},
        {"mirovane://localhost/settings.html", "mirovane://localhost/error.html?reason=x", true},
        {"blob:http://127.0.0.1:8080/5a1e", "http://127.0.0.1:8080/remote", true},
        // A web process showing another origin claims the panel or ours.
        {"http://127.0.0.1:8080/remote", "http://127.0.0.2:8080/evil", false},
        {"http://127.0.0.1:8080/remote", "http://127.0.0.1:8081/remote", false},
        {"http://127.0.0.1:8080/remote", "https://127.0.0.1:8080/remote", false},
        {"http://user@127.0.0.2:8080@127.0.0.1:8080/", "http://127.0.0.2:8080/", false},
        {"mirovane://localhost/settings.html", "http://127.0.0.2:8080/evil", false},
        {"mirovane://localhost/settings.html", "mirovane://localhost:1/settings.html", false},
        {"mirovane://localhost/settings.html", "mirovane://other/settings.html", false},
        {"http://127.0.0.1:8080/remote", "mirovane://localhost/settings.html", false},
        {"blob:mirovane://localhost/5a1e", "mirovane://localhost/settings.html", false},
        // Nothing committed yet, or nothing with an origin.
        {"http://127.0.0.1:8080/remote", "", false},
        {"", "", false},
        {"about:blank", "about:blank", false},
        {"data:text/html,x", "data:text/html,x", false},
        {"http://127.0.0.1:8080/remote", "about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " in " + c.committed);
        EXPECT_EQ(is_of_committed_origin(c.document, c.committed), c.same);
    }
}

// The one origin of an address the client judges pages, panels and windows
// by, the client's own scheme included.
TEST(PageOrigin, NamesSchemeHostAndPort) {
    const struct {
        const char* address;
        std::optional<std::string> origin;
    } cases[] = {
        {"http://127.0.0.1:8080/remote?q", "http://127.0.0.1:8080"},
        {"https://panel.example:443/", "https://panel.example"},
        {"HTTPS://Panel.Example:8443/a#b", "https://panel.example:8443"},
        {"http://[fd00::1]:80/", "http://[fd00::1]"},
        {"mirovane://localhost/error.html?url=http%3A%2F%2Fx", "mirovane://localhost"},
        {"mirovane://localhost:1/settings.html", "mirovane://localhost:1"},
        {"MIROVANE://localhost/setup.html", "mirovane://localhost"},
        {"blob:http://127.0.0.1:8080/5a1e", "http://127.0.0.1:8080"},
        {"blob:mirovane://localhost/5a1e", std::nullopt},
        {"data:text/html,<p>x</p>", std::nullopt},
        {"DATA:text/plain;base64,eA==", std::nullopt},
        {"mirovane:settings.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(page_origin(c.address), c.origin);
    }
}

}  // namespace
}  // namespace mv::shell
