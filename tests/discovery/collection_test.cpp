// The collection against a scripted announcer on 127.0.0.1 (unicast: the
// broadcast itself is tested only inside a private network namespace).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "discovery/discovery.hpp"
#include "server_probe/python_fake.hpp"
#include "support/json.hpp"

namespace mv::discovery {
namespace {

// Runs a Python fake announcer whose replies come from a script file in a fresh temporary folder;
// the fake logs each request it receives as one hex line in the same folder.
class Announcer {
public:
    explicit Announcer(const Json& replies) {
        std::string pattern = (std::filesystem::temp_directory_path() / "mv-discovery-XXXXXX").string();
        // mkdtemp fills in the X's in the string's own buffer and creates the folder.
        folder_ = mkdtemp(pattern.data());
        // The stream is a temporary, so the script is flushed and closed before the fake starts
        // and reads it.
        std::ofstream(folder_ / "script.json") << Json{{"replies", replies}}.dump();
        fake_ = std::make_unique<test::PythonFake>(
            "tests/discovery/announcer.py",
            std::vector<std::string>{(folder_ / "script.json").string(), (folder_ / "requests.log").string()});
    }
    ~Announcer() {
        // The fake is stopped first so that its process no longer uses the folder when the folder
        // is removed.
        fake_.reset();
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(folder_, ignored);
    }
    bool running() const { return fake_->running(); }
    platform::Ipv4Endpoint endpoint() const {
        return {platform::kIpv4Loopback, static_cast<std::uint16_t>(fake_->port())};
    }
    // The hex of every request datagram received.
    std::string requests() const {
        std::ifstream in(folder_ / "requests.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<test::PythonFake> fake_;
};

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives "a5".
std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

Json text(const std::string& t) { return {{"text", t}}; }

std::string announce(const std::string& server) {
    // The server text is inserted as it stands, so malformed text yields a malformed datagram.
    return R"({"type":"halvorsync-announce","server":)" + server + "}";
}

constexpr CollectionTiming kQuick{std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)};

// The expected list keeps arrival order and the first name for a URL: "one.example//" counts as
// the same URL and is dropped. Plain junk, a foreign type, bytes led by 0xff and an empty datagram
// are all skipped, while the array form is accepted.
TEST(Collection, ListsAnnouncementsInArrivalOrderWithoutRepeatedUrls) {
    Announcer announcer(Json::array({
        text(announce(R"({"name":"First","panelUrl":"https://one.example/"})")),
        text("not json"),
        text(R"({"type":"other","server":{"panelUrl":"https://other.example"}})"),
        {{"hex", "ff" + to_hex(announce(R"({"panelUrl":"https://bad.example"})"))}},
        text(announce(R"({"name":"Second","addresses":["127.0.0.5"],"port":8443})")),
        text(announce(R"({"name":"First again","panelUrl":"https://one.example//"})")),
        text(R"(["halvorsync-announce",["Third",null,null,21114,"http",["10.1.2.3"],null]])"),
        {{"text", ""}},
    }));
    // Stops here when the fake did not start, rather than failing later as an empty list.
    ASSERT_TRUE(announcer.running());
    auto entries = collect_announcements(announcer.endpoint(), kQuick);
    EXPECT_EQ(dump_compact(to_json(entries)),
              R"([{"name":"First","url":"https://one.example","source":"udp"},)"
              R"({"name":"Second","url":"https://127.0.0.5:8443","source":"udp"},)"
              R"({"name":"Third","url":"http://10.1.2.3:21114","source":"udp"}])");
    // Exactly one request, byte for byte.
    EXPECT_EQ(announcer.requests(), to_hex(kDiscoverRequest) + "\n");
}

TEST(Collection, AnOversizedDatagramIsSkipped) {
    // A valid reply padded to exactly the buffer's size is still read.
    std::string full = announce(R"({"name":"Full","panelUrl":"https://full.example"})");
    // Assumes the announcement is shorter than the buffer, so the padding makes it exactly
    // buffer-sized.
    full.append(kReceiveBufferBytes - full.size(), ' ');
    std::string padded = announce(R"({"name":"Padded","panelUrl":"https://padded.example"})");
    // Valid JSON, yet the expected list omits it, so 5000 bytes is more than the buffer holds. The
    // oversized datagrams before and after it do not stop "Late" from being read.
    padded.append(5000 - padded.size(), ' ');
    Announcer announcer(Json::array({
        {{"fill", {5000, " "}}},
        text(full),
        text(padded),
        {{"fill", {kReceiveBufferBytes + 1, " "}}},
        text(announce(R"({"name":"Late","panelUrl":"https://late.example"})")),
    }));
    ASSERT_TRUE(announcer.running());
    auto entries = collect_announcements(announcer.endpoint(), kQuick);
    EXPECT_EQ(dump_compact(to_json(entries)), R"([{"name":"Full","url":"https://full.example","source":"udp"},)"
                                              R"({"name":"Late","url":"https://late.example","source":"udp"}])");
}

TEST(TakeReceive, SkipsWhatCannotBeReadAndStopsOnlyAtATimeOut) {
    using Kind = platform::UdpReceive::Kind;
    const std::string valid = announce(R"({"name":"A","panelUrl":"https://a.example"})");
    std::array<std::uint8_t, kReceiveBufferBytes> buffer{};
    // The buffer holds the whole valid announcement; each case's size says how much of it counts,
    // so one byte less drops the closing brace.
    std::copy(valid.begin(), valid.end(), buffer.begin());
    struct Case {
        platform::UdpReceive received;
        bool goes_on;
        std::size_t listed;
    };
    // Only a time-out ends the collection; unreadable, empty, truncated and failed receives are
    // skipped and it goes on.
    const Case cases[] = {
        {{Kind::Datagram, valid.size(), ""}, true, 1},
        {{Kind::Datagram, valid.size() - 1, ""}, true, 0},  // cut short: unreadable
        {{Kind::Datagram, 0, ""}, true, 0},
        {{Kind::Truncated, 0, ""}, true, 0},
        {{Kind::Failed, 0, "Connection refused (os error 111)"}, true, 0},
        {{Kind::TimedOut, 0, ""}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<DiscoveredServer> entries;
        // The kind is streamed so that a failure names its case.
        EXPECT_EQ(take_receive(entries, c.received, buffer), c.goes_on) << static_cast<int>(c.received.kind);
        EXPECT_EQ(entries.size(), c.listed) << static_cast<int>(c.received.kind);
    }
}

TEST(Collection, NoReplyGivesAnEmptyList) {
    Announcer silent(Json::array());
    ASSERT_TRUE(silent.running());
    EXPECT_TRUE(collect_announcements(silent.endpoint(), kQuick).empty());
    // Even with no reply, exactly one request goes out.
    EXPECT_EQ(silent.requests(), to_hex(kDiscoverRequest) + "\n");
}

TEST(Collection, ASilenceLongerThanOneReceiveEndsTheCollection) {
    Announcer announcer(Json::array({
        text(announce(R"({"name":"Early","panelUrl":"https://early.example"})")),
        {{"text", announce(R"({"name":"Late","panelUrl":"https://late.example"})")}, {"delay", 3}},
    }));
    ASSERT_TRUE(announcer.running());
    // The second reply waits 3 s, longer than both 500 ms limits, so only "Early" arrives in time.
    auto entries = collect_announcements(announcer.endpoint(), {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
    EXPECT_EQ(dump_compact(to_json(entries)), R"([{"name":"Early","url":"https://early.example","source":"udp"}])");
}

TEST(Collection, ASteadyStreamStillEndsAtTheDeadline) {
    Json replies = Json::array();
    for (int i = 0; i < 30; ++i)
        replies.push_back({{"text", announce(R"({"panelUrl":"https://p)" + std::to_string(i) + R"(.example"})")},
                           {"delay", 0.1}});
    Announcer announcer(replies);
    ASSERT_TRUE(announcer.running());
    auto entries = collect_announcements(announcer.endpoint(), {std::chrono::milliseconds(500), std::chrono::milliseconds(1500)});
    EXPECT_FALSE(entries.empty());
    EXPECT_LT(entries.size(), 30u);
}

}  // namespace
}  // namespace mv::discovery
