#include "shell/page_origin.hpp"

#include <gtest/gtest.h>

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

TEST(PageOrigin, NamesSchemeHostAndPort) {
    EXPECT_EQ(page_origin("http://127.0.0.1:8080/remote?q"), "http://127.0.0.1:8080");
    EXPECT_EQ(page_origin("https://panel.example:443/"), "https://panel.example");
    EXPECT_EQ(page_origin("mirovane://localhost/error.html?url=http%3A%2F%2Fx"), "mirovane://localhost");
    EXPECT_EQ(page_origin("about:blank"), std::nullopt);
    EXPECT_EQ(page_origin("not a url"), std::nullopt);
}

}  // namespace
}  // namespace mv::shell
