// Normalisation of a panel address, as typed, discovered or configured.
#include <gtest/gtest.h>

#include "server_probe/panel_address.hpp"

namespace {

using mv::probe::normalize_panel_address;

struct AddressCase {
    std::string input;
    std::string expected;  // the normalised address, or the error text
    bool ok;
};

AddressCase good(std::string input, std::string normalized) {
    return {std::move(input), std::move(normalized), true};
}
AddressCase bad(std::string input, std::string error) {
    return {std::move(input), std::move(error), false};
}

class PanelAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(PanelAddress, NormalisesOrRefuses) {
    const auto& c = GetParam();
    auto result = normalize_panel_address(c.input);
    if (c.ok) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->normalized, c.expected);
        EXPECT_EQ(result->request_url, c.expected + "/api/hv/server-info");
    } else {
        ASSERT_FALSE(result.has_value()) << result->normalized;
        EXPECT_EQ(result.error(), c.expected);
    }
}

std::string refused_port(const std::string& port) {
    return "Port " + port + " cannot be used: the client will not load pages from it, as browsers will not. "
           "Serve the panel on another port, such as 443 or 8443, and use that address.";
}

const std::string kIdeographicSpace = "\xE3\x80\x80";

INSTANTIATE_TEST_SUITE_P(
    Table, PanelAddress,
    testing::Values(
        good("  panel.example:8443/x?y ", "https://panel.example:8443"),
        good("https://panel.example:443/", "https://panel.example"),
        good("panel.example:0443", "https://panel.example"),
        good("http://panel.example:80/remote", "http://panel.example"),
        good("http://panel.example:443", "http://panel.example:443"),
        good("https://panel.example:80", "https://panel.example:80"),
        good("HTTPS://Panel.EXAMPLE/remote", "https://panel.example"),
        good("HTTP://panel.example:8080", "http://panel.example:8080"),
        good("hTtP://panel.example", "http://panel.example"),
        good("operator:s3cret@panel.example/remote/login", "https://panel.example"),
        good("192.168.1.20:8080", "https://192.168.1.20:8080"),
        good("[::1]:8443", "https://[::1]:8443"),
        good("[0:0:0:0:0:0:0:1]", "https://[::1]"),
        good("b\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"),
        good("https://panel.example:", "https://panel.example"),
        good("panel.example\r\n", "https://panel.example"),
        good("panel.\texample", "https://panel.example"),
        good("0x7f.1:8080", "https://127.0.0.1:8080"),
        good("\xE2\x80\x83panel.example\xC2\xA0", "https://panel.example"),
        bad("", "Server URL is required"),
        bad(" \t " + kIdeographicSpace + " ", "Server URL is required"),
        bad("panel\nexample", "Invalid server URL"),
        bad("panel\r.example", "Invalid server URL"),
        bad("panel example", "Invalid server URL"),
        bad("https://", "Invalid server URL"),
        bad("panel.example:65536", "Invalid server URL"),
        bad("[", "Invalid server URL"),
        bad("\xEF\xBB\xBFpanel.example:x", "Invalid server URL"),
        // Another scheme is refused as a scheme, never probed as a host.
        bad("ftp://panel.example", "URL must use http or https"),
        bad("file:///C:/panel", "URL must use http or https"),
        bad("ws://panel.example", "URL must use http or https"),
        // Ports the web view will not load pages from, in words that name them.
        bad("http://127.0.0.1:6000", refused_port("6000")),
        bad("panel.example:10080", refused_port("10080")),
        bad("https://panel.example:0", refused_port("0")),
        good("http://127.0.0.1:6001", "http://127.0.0.1:6001")));

TEST(UnloadableAddress, SavedAddressesNoPageLoadsFrom) {
    using mv::probe::unloadable_address_reason;
    EXPECT_EQ(unloadable_address_reason("ftp://x"), "URL must use http or https");
    EXPECT_EQ(unloadable_address_reason("http://127.0.0.1:6000"), refused_port("6000"));
    EXPECT_EQ(unloadable_address_reason("http://127.0.0.1:8080"), std::nullopt);
    EXPECT_EQ(unloadable_address_reason("https://panel.example"), std::nullopt);
    // Not a URL at all: the dashboard address fails to build elsewhere.
    EXPECT_EQ(unloadable_address_reason("panel.example"), std::nullopt);
}

}  // namespace
