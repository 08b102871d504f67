// The probe against a scripted HTTP panel on 127.0.0.1: statuses, bodies,
// redirects, the request's headers, the deadline and the body bound.
#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/runtime.hpp"
#include "server_probe/probe.hpp"
#include "server_probe/probe_fixture.hpp"
#include "server_probe/public_roots.hpp"

namespace mv::probe {
namespace {

using test::FakePanel;
using test::TempFolder;

ProbeOptions direct_options() {
    ProbeOptions options;
    options.trusted_roots_pem = public_root_certificates_pem();
    return options;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string kInfo = "/api/hv/server-info";

class ProbeExchange : public ::testing::Test {
protected:
    TempFolder folder;
};

struct ResponseCase {
    const char* what;
    Json route;            // the response to the server-information request
    const char* expected;  // compact ProbeResult; {URL} is the panel's address
};

TEST_F(ProbeExchange, StatusesAndBodies) {
    const std::string big_pad(kMaxBodyBytes - std::string(R"({"ok":true,"p":""})").size(), 'a');
    const ResponseCase cases[] = {
        {"panel with an HTML content type",
         {{"status", 200}, {"headers", {{"Content-Type", "text/html"}}},
          {"body", R"({"ok":true,"product":"Halvorsync","version":"1.4","panel_name":"Lab"})"}},
         R"({"ok":true,"normalized_url":"{URL}","product":"Halvorsync","version":"1.4","panel_name":"Lab","error":null})"},
        {"status 299 counts as success",
         {{"status", 299}, {"body", R"({"ok":true})"}},
         R"({"ok":true,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":null})"},
        {"body ended by closing the connection",
         {{"status", 200}, {"no_length", true}, {"body", R"({"ok":true})"}},
         R"({"ok":true,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":null})"},
        {"404 with the server's own reason phrase",
         {{"status", 404}, {"reason", "Gone Fishing"}, {"body", R"({"ok":true})"}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"HTTP 404 Not Found"})"},
        {"599 has no phrase", {{"status", 599}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"HTTP 599 <unknown status code>"})"},
        {"306 has no phrase", {{"status", 306}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"HTTP 306 <unknown status code>"})"},
        {"300 fails", {{"status", 300}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"HTTP 300 Multiple Choices"})"},
        {"302 without Location is final", {{"status", 302}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"HTTP 302 Found"})"},
        {"204 with an empty body", {{"status", 204}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
        {"not a panel", {{"status", 200}, {"body", R"({"ok":false,"product":"Other"})"}},
         R"({"ok":false,"normalized_url":"{URL}","product":"Other","version":null,"panel_name":null,"error":"Not a Halvorsync panel"})"},
        {"a body of exactly 1 MiB is read",
         {{"status", 200}, {"body_prefix", R"({"ok":true,"p":")"}, {"body_fill", {big_pad.size(), "a"}}, {"body_suffix", R"("})"}},
         R"({"ok":true,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":null})"},
        {"a body over 1 MiB is refused",
         {{"status", 200}, {"body_prefix", R"({"ok":true,"p":")"}, {"body_fill", {big_pad.size() + 1, "a"}}, {"body_suffix", R"("})"}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
        {"a body over 1 MiB without a length is refused",
         {{"status", 200}, {"no_length", true}, {"body_fill", {3 * kMaxBodyBytes, " "}}},
         R"({"ok":false,"normalized_url":"{URL}","product":null,"version":null,"panel_name":null,"error":"Invalid JSON: error decoding response body"})"},
    };
    for (const ResponseCase& c : cases) {
        FakePanel panel(folder, {{kInfo, c.route}});
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address(), false, direct_options());
        EXPECT_EQ(dump_compact(to_json(result)), replace_all(c.expected, "{URL}", panel.address())) << c.what;
    }
}

TEST_F(ProbeExchange, SendsOnlyAcceptUserAgentAndHost) {
    FakePanel panel(folder, {{kInfo, {{"status", 200}, {"body", R"({"ok":true})"}}}});
    ASSERT_TRUE(panel.running());
    // Credentials and path typed with the address go nowhere.
    const std::string typed = "  http://user:secret@127.0.0.1:" + std::to_string(panel.port()) + "/remote?x#y  ";
    ProbeResult result = run_probe(typed, false, direct_options());
    EXPECT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.normalized_url, panel.address());

    auto requests = panel.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /api/hv/server-info HTTP/1.1");
    std::set<std::string> names;
    for (auto& [name, value] : requests[0].headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept"}));
    EXPECT_EQ(requests[0].header("User-Agent"), "Halvorsync-Mirovane/0.1");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(panel.port()));
}

// Routes for a chain of `count` redirects ending in a panel answer.
Json redirect_chain(int count) {
    const int statuses[] = {301, 302, 303, 307, 308};
    Json routes = Json::object();
    for (int i = 0; i < count; ++i) {
        const std::string from = i == 0 ? kInfo : "/hop/" + std::to_string(i);
        routes[from] = {{"status", statuses[i % 5]}, {"headers", {{"Location", "/hop/" + std::to_string(i + 1)}}}};
    }
    routes[count == 0 ? kInfo : "/hop/" + std::to_string(count)] = {{"status", 200}, {"body", R"({"ok":true})"}};
    return routes;
}

TEST_F(ProbeExchange, FollowsTenRedirectsAndRefusesAnEleventh) {
    {
        FakePanel panel(folder, redirect_chain(10), "ten");
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address(), false, direct_options());
        EXPECT_TRUE(result.ok) << result.error.value_or("");
        EXPECT_EQ(result.normalized_url, panel.address());  // never the redirect's target
        auto requests = panel.requests();
        ASSERT_EQ(requests.size(), 11u);
        EXPECT_EQ(requests[0].header("Referer"), "<absent>");
        EXPECT_EQ(requests[1].header("Referer"), panel.address() + kInfo);
        EXPECT_EQ(requests[2].header("Referer"), panel.address() + "/hop/1");
    }
    {
        FakePanel panel(folder, redirect_chain(11), "eleven");
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address(), false, direct_options());
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.value_or("").starts_with("Connection failed: ")) << result.error.value_or("");
        EXPECT_EQ(panel.requests().size(), 11u);  // the twelfth request is never sent
    }
}

TEST_F(ProbeExchange, RedirectTargets) {
    struct Case {
        const char* location;
        const char* error_prefix;  // nullptr: the probe passes
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/x", "Connection failed: "},
        {"gopher://127.0.0.1/x", "Connection failed: "},
        {"mailto:operator@panel.example", "Connection failed: "},
        {"javascript:alert(1)", "Connection failed: "},
        // A bare fragment or an empty Location names the same URL again: a loop.
        {"#top", "Connection failed: "},
        {"", "Connection failed: "},
        {"/elsewhere", nullptr},
        {"elsewhere", nullptr},
        // A panel that answers from another origin is refused with that origin.
        {"http://127.0.0.1:{PORT}/elsewhere#fragment", "The panel answered from http://127.0.0.1:{PORT}. Use that address."},
        // The fake writes its headers in Latin-1: these are the UTF-8 bytes of
        // "/café", a Location that is text, then the lone byte 0xE9, which is not.
        {"/caf\xC3\x83\xC2\xA9", nullptr},
        {"/caf\xC3\xA9", "HTTP 302 Found"},
    };
    for (const Case& c : cases) {
        Json routes = {{"/elsewhere", {{"status", 200}, {"body", R"({"ok":true})"}}},
                       {"/api/hv/elsewhere", {{"status", 200}, {"body", R"({"ok":true})"}}},
                       {"/caf%C3%A9", {{"status", 200}, {"body", R"({"ok":true})"}}},
                       {"/caf%c3%a9", {{"status", 200}, {"body", R"({"ok":true})"}}}};
        // The port is known only once the panel runs: the Location is patched on a second panel.
        FakePanel probe_port(folder, routes, "port");
        ASSERT_TRUE(probe_port.running());
        routes[kInfo] = {{"status", 302},
                         {"headers", {{"Location", replace_all(c.location, "{PORT}", std::to_string(probe_port.port()))}}}};
        FakePanel panel(folder, routes, "redirecting");
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address(), false, direct_options());
        if (c.error_prefix) {
            const std::string prefix = replace_all(c.error_prefix, "{PORT}", std::to_string(probe_port.port()));
            EXPECT_TRUE(result.error.value_or("").starts_with(prefix)) << c.location << ": "
                                                                       << result.error.value_or("(none)");
        } else {
            EXPECT_TRUE(result.ok) << c.location << ": " << result.error.value_or("");
        }
    }
}

// A loopback port that nothing listens on: one the system just handed out
// and took back.
int closed_port() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(sock);
    return ntohs(address.sin_port);
}

TEST_F(ProbeExchange, NothingListeningFailsToConnect) {
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
    ProbeResult result = run_probe(url, false, direct_options());
    EXPECT_EQ(result.normalized_url, url);
    EXPECT_TRUE(result.error.value_or("").starts_with("Connection failed: ")) << result.error.value_or("");
}

TEST_F(ProbeExchange, DeadlineCoversHeadRedirectsAndBody) {
    ProbeOptions options = direct_options();
    options.total_timeout = std::chrono::milliseconds(1500);
    struct Case {
        const char* what;
        Json routes;
        const char* error_prefix;
    };
    const Case cases[] = {
        {"a head that comes too late", {{kInfo, {{"status", 200}, {"head_delay", 4}, {"body", "{}"}}}},
         "Connection failed: "},
        {"a body that ends too late",
         {{kInfo, {{"status", 200}, {"body_delay", 4}, {"body", R"({"ok":true})"}}}},
         "Invalid JSON: error decoding response body"},
        {"two slow redirects share one budget",
         {{kInfo, {{"status", 302}, {"head_delay", 0.9}, {"headers", {{"Location", "/next"}}}}},
          {"/next", {{"status", 200}, {"head_delay", 0.9}, {"body", R"({"ok":true})"}}}},
         "Connection failed: "},
    };
    for (const Case& c : cases) {
        FakePanel panel(folder, c.routes);
        ASSERT_TRUE(panel.running());
        ProbeResult result = run_probe(panel.address(), false, options);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_TRUE(result.error.value_or("").starts_with(c.error_prefix)) << c.what << ": "
                                                                           << result.error.value_or("");
    }
}

TEST_F(ProbeExchange, ProbeServerRunsWithinTheRuntime) {
    FakePanel panel(folder, {{kInfo, {{"status", 200}, {"body", R"({"ok":true,"panel_name":"Lab"})"}}}});
    ASSERT_TRUE(panel.running());
    // From a task, as the commands call it, and from an outside thread, as the setup hook does.
    ProbeResult from_task = runtime::block_on([&] { return probe_server(panel.address(), false); });
    ProbeResult from_outside = probe_server(" " + panel.address() + "/ ", false);
    EXPECT_TRUE(from_task.ok) << from_task.error.value_or("");
    EXPECT_EQ(from_task.panel_name, "Lab");
    EXPECT_TRUE(from_outside.ok) << from_outside.error.value_or("");
    EXPECT_EQ(from_outside.normalized_url, panel.address());
}

TEST_F(ProbeExchange, RefusedAddressesSendNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"", R"({"ok":false,"normalized_url":"","product":null,"version":null,"panel_name":null,"error":"Server URL is required"})"},
        {" \t\u3000", R"({"ok":false,"normalized_url":"","product":null,"version":null,"panel_name":null,"error":"Server URL is required"})"},
        {"  panel example ", R"({"ok":false,"normalized_url":"panel example","product":null,"version":null,"panel_name":null,"error":"Invalid server URL"})"},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(dump_compact(to_json(run_probe(text, false, direct_options()))), expected);
}

}  // namespace
}  // namespace mv::probe
