// Strict and lenient certificate handling against HTTPS panels whose
// certificates openssl makes at test time.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "server_probe/probe.hpp"
#include "server_probe/probe_fixture.hpp"
#include "server_probe/public_roots.hpp"

namespace mv::probe {
namespace {

using test::FakePanel;
using test::TempFolder;
using test::TestCertificates;

// A plain 200 answer, so any failure here comes from certificate checks rather than from the
// panel's response.
const Json kPanelRoutes = {{"/api/hv/server-info", {{"status", 200}, {"body", R"({"ok":true})"}}}};

// Flags the fake panel script takes to serve HTTPS with this certificate and key.
std::vector<std::string> tls(const std::filesystem::path& cert, const std::filesystem::path& key) {
    return {"--cert", cert.string(), "--key", key.string()};
}

class ProbeTls : public ::testing::Test {
protected:
    // Every test needs the certificates, so a failed openssl run stops each test here before its
    // body runs.
    void SetUp() override { ASSERT_TRUE(certs.made) << "openssl could not make the test certificates"; }
    // Only the trusted roots go in the options; strictness is passed to run_probe separately on
    // each call.
    ProbeOptions options_with_roots(std::string_view roots) {
        ProbeOptions options;
        options.trusted_roots_pem = roots;
        return options;
    }
    TempFolder folder;
    // Declared after folder so it is constructed after it, since its constructor writes into that
    // folder.
    TestCertificates certs{folder};
};

// The root bundle is built into the binary: more than fifty certificates, starting in PEM form.
TEST(PublicRoots, AreCompiledIn) {
    EXPECT_GT(public_root_certificate_count(), 50u);
    EXPECT_TRUE(public_root_certificates_pem().starts_with("-----BEGIN CERTIFICATE-----"));
}

TEST_F(ProbeTls, StrictAndLenientModes) {
    const std::string ca = test::read_file(certs.ca_cert);
    struct Case {
        const char* what;
        std::filesystem::path cert, key;
        bool strict;
        std::string roots;
        bool passes;
    };
    // Lenient mode accepts both self-signed and wrong-host certificates. Strict mode passes only
    // when the issuing CA is among the given roots and the certificate names 127.0.0.1.
    const Case cases[] = {
        {"self-signed, lenient", certs.self_signed_cert, certs.self_signed_key, false,
         std::string(public_root_certificates_pem()), true},
        {"self-signed, strict", certs.self_signed_cert, certs.self_signed_key, true,
         std::string(public_root_certificates_pem()), false},
        {"private authority, strict with the public roots", certs.server_cert, certs.server_key, true,
         std::string(public_root_certificates_pem()), false},
        {"private authority, strict trusting it", certs.server_cert, certs.server_key, true, ca, true},
        {"issued for another host, strict trusting its authority", certs.other_host_cert, certs.other_host_key, true, ca,
         false},
        {"issued for another host, lenient", certs.other_host_cert, certs.other_host_key, false, ca, true},
    };
    for (const Case& c : cases) {
        // Each case starts its own panel named "tls". The previous panel is destroyed at the end
        // of its iteration, stopping its child before the next one rewrites tls.json.
        FakePanel panel(folder, kPanelRoutes, "tls", tls(c.cert, c.key));
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address("https"), c.strict, options_with_roots(c.roots));
        // The normalized address is reported whether or not the probe succeeds.
        EXPECT_EQ(result.normalized_url, panel.address("https")) << c.what;
        if (c.passes) {
            EXPECT_TRUE(result.ok) << c.what << ": " << result.error.value_or("");
        } else {
            EXPECT_FALSE(result.ok) << c.what;
            // A refused certificate surfaces as an error with the "Connection failed: " prefix.
            EXPECT_TRUE(result.error.value_or("").starts_with("Connection failed: ")) << c.what << ": "
                                                                                      << result.error.value_or("");
        }
    }
}

// OpenSSL's default locations (and these variables) are not consulted: a
// panel signed by a private authority fails even when the machine trusts it.
TEST_F(ProbeTls, StrictIgnoresTheMachinesTrustSettings) {
    // All three point at the private CA; a probe that read them would accept the server
    // certificate.
    platform::env_set("SSL_CERT_FILE", certs.ca_cert.string());
    platform::env_set("SSL_CERT_DIR", folder.path().string());
    platform::env_set("CURL_CA_BUNDLE", certs.ca_cert.string());
    FakePanel panel(folder, kPanelRoutes, "tls", tls(certs.server_cert, certs.server_key));
    ASSERT_TRUE(panel.running());
    ProbeResult result = run_probe(panel.address("https"), true, options_with_roots(public_root_certificates_pem()));
    // Removed right after the probe so later tests run with the variables unset.
    platform::env_remove("SSL_CERT_FILE");
    platform::env_remove("SSL_CERT_DIR");
    platform::env_remove("CURL_CA_BUNDLE");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.value_or("").starts_with("Connection failed: ")) << result.error.value_or("");
}

TEST_F(ProbeTls, NoRefererFromHttpsToHttp) {
    FakePanel plain(folder, kPanelRoutes, "plain");
    ASSERT_TRUE(plain.running());
    // The HTTPS panel answers 307 pointing at the same path on the plain panel, so the probe
    // follows an HTTPS-to-HTTP redirect.
    const Json routes = {{"/api/hv/server-info",
                          {{"status", 307}, {"headers", {{"Location", plain.address() + "/api/hv/server-info"}}}}}};
    FakePanel secure(folder, routes, "secure", tls(certs.self_signed_cert, certs.self_signed_key));
    ASSERT_TRUE(secure.running());
    ProbeResult result = run_probe(secure.address("https"), false, options_with_roots(public_root_certificates_pem()));
    // The answer came from another origin: refused, but only after it came.
    EXPECT_EQ(result.error, "The panel answered from " + plain.address() + ". Use that address.");
    EXPECT_EQ(result.normalized_url, secure.address("https"));
    // The plain panel must have logged exactly one request, and that request carries no Referer
    // even though it came from an HTTPS page.
    auto requests = plain.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Referer"), "<absent>");
}

}  // namespace
}  // namespace mv::probe
