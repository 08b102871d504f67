// Proxy settings: read from the environment once, handed to curl, and the
// only way a proxy is used.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "server_probe/probe.hpp"
#include "server_probe/probe_fixture.hpp"
#include "server_probe/public_roots.hpp"

namespace mv::probe {
namespace {

using test::FakePanel;
using test::FakeProxy;
using test::TempFolder;

// The single route the probe requests; a 200 answer with an ok body means any failure in these
// tests comes from the proxy path.
const Json kPanelRoutes = {{"/api/hv/server-info", {{"status", 200}, {"body", R"({"ok":true})"}}}};

// Both spellings of each variable, so the destructor can clear anything a test set.
const char* const kProxyVariables[] = {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",
                                       "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};

// Sets proxy variables for one test and clears them all afterwards.
class ProxyVariables {
public:
    // Only the given names are set, and an empty value is set rather than removed, which the first
    // test relies on for ALL_PROXY.
    explicit ProxyVariables(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (auto& [name, value] : values) platform::env_set(name, value);
    }
    // Clears all eight names, not just the ones passed, so no test leaks proxy settings into the
    // next.
    ~ProxyVariables() {
        for (const char* name : kProxyVariables) platform::env_remove(name);
    }
};

// Builds settings without touching the environment. The argument order is http, https, no_proxy,
// all, so proxies("", url) sets only the HTTPS proxy.
ProxySettings proxies(std::string http, std::string https, std::string no_proxy = "", std::string all = "") {
    ProxySettings settings;
    settings.all = std::move(all);
    settings.http = std::move(http);
    settings.https = std::move(https);
    settings.no_proxy = std::move(no_proxy);
    return settings;
}

// When both spellings are set, HTTP_PROXY wins over http_proxy; when only one is set, it is used;
// and an empty ALL_PROXY falls through to all_proxy.
TEST(ProxySettingsTest, ReadsUpperThenLowerCase) {
    ProxyVariables variables{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"},
                             {"https_proxy", "http://lower-https:1"}, {"ALL_PROXY", ""},
                             {"all_proxy", "socks5://all:1"}, {"no_proxy", "127.0.0.1,.local"}};
    ProxySettings settings = read_proxy_settings();
    EXPECT_EQ(settings.http, "http://upper:1");
    EXPECT_EQ(settings.https, "http://lower-https:1");
    EXPECT_EQ(settings.all, "socks5://all:1");  // an empty ALL_PROXY counts as absent
    EXPECT_EQ(settings.no_proxy, "127.0.0.1,.local");
}

// An empty https value falls back to all, and settings with nothing in them give "", meaning no
// proxy.
TEST(ProxySettingsTest, ChoosesBySchemeWithAllAsFallback) {
    ProxySettings settings = proxies("http://plain:1", "", "", "http://all:1");
    EXPECT_EQ(proxy_for_scheme(settings, "http"), "http://plain:1");
    EXPECT_EQ(proxy_for_scheme(settings, "https"), "http://all:1");
    EXPECT_EQ(proxy_for_scheme(ProxySettings{}, "https"), "");
}

class ProbeProxy : public ::testing::Test {
protected:
    // Proxies reach the probe only through these options, which is what the tests below check.
    ProbeOptions options(ProxySettings proxy) {
        ProbeOptions o;
        o.trusted_roots_pem = public_root_certificates_pem();
        o.proxy = std::move(proxy);
        return o;
    }
    TempFolder folder;
};

TEST_F(ProbeProxy, HttpsGoesThroughTheProxyTunnelUnlessNoProxyNamesTheHost) {
    test::TestCertificates certs(folder);
    ASSERT_TRUE(certs.made);
    FakePanel panel(folder, kPanelRoutes, "panel",
                    {"--cert", certs.self_signed_cert.string(), "--key", certs.self_signed_key.string()});
    FakeProxy proxy(folder);
    ASSERT_TRUE(panel.running() && proxy.running());

    // The self-signed panel with strict mode off lets TLS succeed through the tunnel, and the
    // proxy log must show a CONNECT to the panel's port.
    ProbeResult tunnelled = run_probe(panel.address("https"), false, options(proxies("", proxy.url())));
    EXPECT_TRUE(tunnelled.ok) << tunnelled.error.value_or("");
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(panel.port())), std::string::npos)
        << proxy.log();

    test::write_file(folder.path() / "proxy.log", "");
    ProbeResult direct = run_probe(panel.address("https"), false, options(proxies("", proxy.url(), "127.0.0.1")));
    EXPECT_TRUE(direct.ok) << direct.error.value_or("");
    EXPECT_EQ(proxy.log(), "");
}

TEST_F(ProbeProxy, HttpIsForwardedByTheHttpProxy) {
    FakePanel panel(folder, kPanelRoutes);
    FakeProxy proxy(folder);
    ASSERT_TRUE(panel.running() && proxy.running());
    // A plain-HTTP request sent through a proxy carries the absolute URL in its request line,
    // which is what the log search looks for.
    ProbeResult result = run_probe(panel.address(), false, options(proxies(proxy.url(), "")));
    EXPECT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_NE(proxy.log().find("GET " + panel.address() + "/api/hv/server-info HTTP/1.1"), std::string::npos)
        << proxy.log();
}

// curl must not read the environment on its own: variables set after start
// change nothing, even ones that name a proxy that does not exist.
TEST_F(ProbeProxy, CurlNeverReadsTheEnvironment) {
    FakePanel panel(folder, kPanelRoutes);
    ASSERT_TRUE(panel.running());
    ProxyVariables variables{{"http_proxy", "http://127.0.0.1:1"}, {"HTTPS_PROXY", "http://127.0.0.1:1"},
                             {"ALL_PROXY", "http://127.0.0.1:1"}, {"all_proxy", "http://127.0.0.1:1"}};
    // Every variable points at port 1, so the probe succeeds only if curl ignores them and the
    // empty options stay in force.
    ProbeResult result = run_probe(panel.address(), false, options({}));
    EXPECT_TRUE(result.ok) << result.error.value_or("");
    // The settings captured at start (none) stay in force for probe_server too.
    EXPECT_EQ(default_probe_options().proxy.http, "");
}

}  // namespace
}  // namespace mv::probe
