#include "shell/outside_content.hpp"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

TEST(OutsideContent, AFrameIsAnotherSitesUnlessOfTheShownPagesOrigin) {
    const char* panel = "http://127.0.0.1:8080/dashboard";
    const struct {
        const char* frame;
        const char* shown;
        std::optional<std::string> site;
    } cases[] = {
        // The page's own addresses, whatever the frame's document does with
        // its origin afterwards (a sandbox).
        {"http://127.0.0.1:8080/help", panel, std::nullopt},
        {"HTTP://127.0.0.1:8080/other?x#y", panel, std::nullopt},
        {"blob:http://127.0.0.1:8080/5a1e", panel, std::nullopt},
        {"mirovane://localhost/settings.html", "mirovane://localhost/setup.html", std::nullopt},
        // Documents that take the origin of the one that made them.
        {"about:blank", panel, std::nullopt},
        {"about:srcdoc", panel, std::nullopt},
        {"ABOUT:blank", panel, std::nullopt},
        {"javascript:void(0)", panel, std::nullopt},
        {" javascript:void(0)", panel, std::nullopt},
        // Other sites, named by origin.
        {"http://127.0.0.2:8080/frame", panel, "http://127.0.0.2:8080"},
        {"http://127.0.0.1:8081/", panel, "http://127.0.0.1:8081"},
        {"https://127.0.0.1:8080/", panel, "https://127.0.0.1:8080"},
        {"http://127.0.0.1:8080@127.0.0.2:8080/", panel, "http://127.0.0.2:8080"},
        {"blob:http://127.0.0.2:8080/5a1e", panel, "http://127.0.0.2:8080"},
        {"mirovane://localhost/settings.html", panel, "mirovane://localhost"},
        {"http://127.0.0.1:8080/help", "mirovane://localhost/setup.html", "http://127.0.0.1:8080"},
        // A page without an origin has no rights to guard.
        {"http://127.0.0.1:8080/help", "about:blank", std::nullopt},
        {"http://127.0.0.2:8080/", "", std::nullopt},
        {"http://127.0.0.2:8080/", "data:text/html,x", std::nullopt},
        // Without an origin to compare: named by kind.
        {"data:text/html,<script>1</script>", panel, "data:"},
        {"DATA:text/html,x", panel, "data:"},
        {"blob:null/5a1e", panel, "blob:"},
        {"file:///etc/passwd", panel, "file:"},
        {"not an address", panel, "an address without a scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " in " + c.shown);
        EXPECT_EQ(outside_site(c.frame, c.shown), c.site);
    }
}

TEST(OutsideContent, ADialogTitleNamesThePageAndTheSitesItHolds) {
    const struct {
        std::vector<std::string> sites;
        const char* title;
    } cases[] = {
        {{"http://127.0.0.2:8080"}, "http://127.0.0.1:8080 or content it holds from other sites (http://127.0.0.2:8080) says"},
        {{"http://a", "data:", "http://b"}, "http://127.0.0.1:8080 or content it holds from other sites (http://a, data:, http://b) says"},
        {{"http://a", "data:", "http://b", "http://c", "http://d"},
         "http://127.0.0.1:8080 or content it holds from other sites (http://a, data:, http://b and 2 more) says"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_and_sites_say("http://127.0.0.1:8080", c.sites), c.title);
}

}  // namespace
}  // namespace mv::shell
