// Reading reply datagrams and turning them into entries.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "discovery/discovery.hpp"

namespace mv::discovery {
namespace {

// One table row pairing a raw datagram with the entry it must produce, or with nullopt when
// entry_from_datagram must reject the datagram.
struct Case {
    // Passed to entry_from_datagram byte for byte, so rows can test leading or trailing
    // whitespace, an embedded NUL and invalid UTF-8.
    std::string datagram;
    std::optional<std::pair<std::string, std::string>> entry;  // name, url; nothing: ignored
};

// Splices the server text unparsed into the announce envelope, so it can be any JSON value;
// reply("5") gives {"type":"halvorsync-announce","server":5}, which must be rejected.
std::string reply(const std::string& server) {
    return R"({"type":"halvorsync-announce","server":)" + server + "}";
}

using Entry = std::pair<std::string, std::string>;

const Case kCases[] = {
    // Where the URL comes from.
    {reply(R"({"name":"Lab","panelUrl":"https://lab.example//"})"), Entry{"Lab", "https://lab.example"}},
    {reply(R"({"panelUrl":"https://lab.example/x//"})"), Entry{"https://lab.example/x//", "https://lab.example/x"}},
    // Only an http or https panelUrl is offered; the URL keeps the announced text.
    {reply(R"({"panelUrl":"///"})"), std::nullopt},
    {reply(R"({"name":"x","panelUrl":"javascript:alert(1)//"})"), std::nullopt},
    {reply(R"({"panelUrl":" java\tscript:alert(1);"})"), std::nullopt},
    {reply(R"({"panelUrl":"file:///etc/passwd"})"), std::nullopt},
    {reply(R"({"panelUrl":"data:text/html,<b>x</b>"})"), std::nullopt},
    {reply(R"({"panelUrl":"ftp://p.example/"})"), std::nullopt},
    {reply(R"({"panelUrl":"mailto:a@p.example"})"), std::nullopt},
    {reply(R"({"panelUrl":"p.example"})"), std::nullopt},
    {reply(R"({"panelUrl":"http://"})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p:99999"})"), std::nullopt},
    {reply(R"({"panelUrl":"javascript:x","addresses":["10.0.0.5"],"port":8443})"), std::nullopt},
    {reply(R"({"panelUrl":"HTTPS://P.example/"})"), Entry{"HTTPS://P.example/", "HTTPS://P.example"}},
    {reply(R"({"panelUrl":"http://10.0.0.5:21114"})"), Entry{"http://10.0.0.5:21114", "http://10.0.0.5:21114"}},
    {reply(R"({"panelUrl":"https:p.example"})"), Entry{"https:p.example", "https:p.example"}},
    {reply(R"({"panelUrl":" https://lab.example/ "})"), Entry{" https://lab.example/ ", " https://lab.example/ "}},
    {reply(R"({"panelUrl":"https://p.example","addresses":["10.0.0.5"],"port":8443})"), Entry{"https://p.example", "https://p.example"}},
    {reply(R"({"panelUrl":"","addresses":["10.0.0.5"],"port":8443})"), Entry{"10.0.0.5", "https://10.0.0.5:8443"}},
    {reply(R"({"name":"","addresses":["10.0.0.5"],"port":8443})"), Entry{"", "https://10.0.0.5:8443"}},
    {reply(R"({"addresses":["10.0.0.5","10.0.0.6"],"port":1,"apiPort":2})"), Entry{"10.0.0.5", "https://10.0.0.5:1"}},
    {reply(R"({"addresses":["10.0.0.5"],"apiPort":2})"), Entry{"10.0.0.5", "https://10.0.0.5:2"}},
    {reply(R"({"addresses":["10.0.0.5"]})"), std::nullopt},
    {reply(R"({"addresses":["h"],"port":0})"), Entry{"h", "https://h:0"}},
    {reply(R"({"addresses":["h"],"port":65535,"protocol":"http"})"), Entry{"h", "http://h:65535"}},
    {reply(R"({"addresses":["h"],"port":80,"protocol":""})"), Entry{"h", "://h:80"}},
    {reply(R"({"addresses":["fd00::1"],"port":8443})"), Entry{"fd00::1", "https://fd00::1:8443"}},
    // A link-local address with its zone cannot be loaded: not offered.
    {reply(R"({"addresses":["fe80::1%lo"],"port":8443})"), std::nullopt},
    {reply(R"({"addresses":["fe80::1%25lo"],"port":8443,"protocol":"http"})"), std::nullopt},
    {reply(R"({"addresses":[],"port":8443})"), std::nullopt},
    {reply(R"({"port":8443})"), std::nullopt},
    {reply(R"({})"), std::nullopt},
    // Types: a wrong one anywhere ignores the whole reply.
    {reply(R"({"panelUrl":"https://p","port":70000})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","port":-1})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","port":8080.0})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","port":1e3})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","apiPort":-0})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","port":"8080"})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","port":true})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","version":1})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","version":"1.2","name":null,"port":null})"), Entry{"https://p", "https://p"}},
    {reply(R"({"addresses":[1],"port":1})"), std::nullopt},
    {reply(R"({"panelUrl":"https://p","addresses":"10.0.0.5"})"), std::nullopt},
    {reply(R"({"panelUrl":7})"), std::nullopt},
    {reply("5"), std::nullopt},
    // Type, keys, repetition.
    {R"({"type":"Halvorsync-Announce","server":{"panelUrl":"https://p"}})", std::nullopt},
    {R"({"Type":"halvorsync-announce","server":{"panelUrl":"https://p"}})", std::nullopt},
    {R"({"type":null,"server":{"panelUrl":"https://p"}})", std::nullopt},
    {R"({"type":"halvorsync-announce","extra":[1,{"a":2}],"server":{"panel_url":"x","panelUrl":"https://p","x":{}}})",
     Entry{"https://p", "https://p"}},
    {R"({"type":"halvorsync-announce","type":"halvorsync-announce","server":{"panelUrl":"https://p"}})", std::nullopt},
    {R"({"type":"halvorsync-announce","server":{"panelUrl":"https://p"},"server":{"panelUrl":"https://q"}})",
     std::nullopt},
    {R"({"type":"halvorsync-announce","server":{"panelUrl":"https://p","port":1,"port":2}})", std::nullopt},
    {R"({"type":"halvorsync-announce","x":1,"x":2,"server":{"panelUrl":"https://p"}})", std::nullopt},
    {R"(["halvorsync-announce",{"panelUrl":"https://p","panelUrl":"https://q"}])", std::nullopt},
    // A repeated key inside a skipped value is still well-formed JSON.
    {R"({"type":"halvorsync-announce","extra":{"a":1,"a":2},"server":{"panelUrl":"https://p","x":{"b":1,"b":2}}})",
     Entry{"https://p", "https://p"}},
    {R"(["halvorsync-announce",{"x":[{"c":1,"c":2}],"panelUrl":"https://p"}])", Entry{"https://p", "https://p"}},
    {R"({"type":"halvorsync-announce","server":null})", std::nullopt},
    {R"({"type":"halvorsync-announce"})", std::nullopt},
    {R"({"type":"halvorsync-discover","version":1})", std::nullopt},
    // Array forms, mixed freely with object forms.
    {R"(["halvorsync-announce",["Lab",null,8443,null,"http",["10.0.0.9"],null]])", Entry{"Lab", "http://10.0.0.9:8443"}},
    {R"({"type":"halvorsync-announce","server":["Lab",null,null,null,null,null,"https://p/"]})", Entry{"Lab", "https://p"}},
    {R"(["halvorsync-announce",{"panelUrl":"https://p"}])", Entry{"https://p", "https://p"}},
    {R"(["halvorsync-announce",["Lab",null,8443,null,"http",["10.0.0.9"]]])", std::nullopt},
    {R"(["halvorsync-announce",["Lab",null,8443,null,"http",["10.0.0.9"],null,null]])", std::nullopt},
    {R"(["halvorsync-announce",{"panelUrl":"https://p"},null])", std::nullopt},
    {R"(["halvorsync-announce"])", std::nullopt},
    {R"([null,{"panelUrl":"https://p"}])", std::nullopt},
    // One JSON text and nothing else.
    {reply(R"({"panelUrl":"https://p"})") + " \r\n\t ", Entry{"https://p", "https://p"}},
    {" \n" + reply(R"({"panelUrl":"https://p"})"), Entry{"https://p", "https://p"}},
    {reply(R"({"panelUrl":"https://p"})") + std::string(1, '\0'), std::nullopt},
    {reply(R"({"panelUrl":"https://p"})") + reply(R"({"panelUrl":"https://p"})"), std::nullopt},
    {"\xEF\xBB\xBF" + reply(R"({"panelUrl":"https://p"})"), std::nullopt},
    {reply(R"({"name":"\u00e9\ud83d\ude00","panelUrl":"https://p"})"), Entry{"\xC3\xA9\xF0\x9F\x98\x80", "https://p"}},
    {reply("{\"name\":\"\xFF\",\"panelUrl\":\"https://p\"}"), std::nullopt},
    {"", std::nullopt},
    {"null", std::nullopt},
    {"\"halvorsync-announce\"", std::nullopt},
};

// Every row goes through entry_from_datagram; a presence mismatch stops the test and prints the
// offending datagram.
TEST(Announcement, EntriesFromDatagrams) {
    for (const Case& c : kCases) {
        std::optional<DiscoveredServer> entry = entry_from_datagram(c.datagram);
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.datagram;
        // A rejected datagram has no fields to compare, and the row has no expected pair to
        // dereference.
        if (!entry) continue;
        EXPECT_EQ(entry->name, c.entry->first) << c.datagram;
        EXPECT_EQ(entry->url, c.entry->second) << c.datagram;
        // Every accepted reply is tagged "udp", whatever the datagram says.
        EXPECT_EQ(entry->source, "udp");
    }
}

// add_unique appends only when no listed entry has an equal URL, so "A again" is dropped and "A"
// keeps its position and name.
TEST(DiscoveredServers, KeepFirstOfEachUrlAndWriteCompactJson) {
    std::vector<DiscoveredServer> entries;
    add_unique(entries, {"A", "https://a", "udp"});
    add_unique(entries, {"B", "https://b", "udp"});
    add_unique(entries, {"A again", "https://a", "udp"});
    add_unique(entries, {"quote\"", "https://c", "udp"});
    // The compact form has no spaces, writes keys in the order name, url, source, and escapes the
    // embedded quote as \".
    EXPECT_EQ(dump_compact(to_json(entries)),
              R"([{"name":"A","url":"https://a","source":"udp"},{"name":"B","url":"https://b","source":"udp"},)"
              R"({"name":"quote\"","url":"https://c","source":"udp"}])");
    // An empty list still serializes to a JSON array rather than to nothing.
    EXPECT_EQ(dump_compact(to_json({})), "[]");
}

// URL equality in add_unique is looser than string equality: per these rows, scheme case and path
// are ignored, a bracketed IPv6 address with a zero group matches the unbracketed compressed form,
// and an explicit port 443 on https matches no port.
TEST(DiscoveredServers, OnePanelAnnouncedByAddressAndByPanelUrlIsListedOnce) {
    std::vector<DiscoveredServer> entries;
    add_unique(entries, {"By address", "http://127.0.0.1:8080", "udp"});
    add_unique(entries, {"By panelUrl", "HTTP://127.0.0.1:8080/remote", "udp"});
    add_unique(entries, {"IPv6", "https://fd00::1:8443", "udp"});
    add_unique(entries, {"IPv6 by panelUrl", "https://[fd00:0::1]:8443", "udp"});
    add_unique(entries, {"Default port", "https://p.example:443", "udp"});
    add_unique(entries, {"Default port again", "https://p.example", "udp"});
    // A different port makes a different panel, so this entry is kept.
    add_unique(entries, {"Other port", "http://127.0.0.1:8081", "udp"});
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    // Order shows that the first arrival of each panel wins and later equivalents are dropped, not
    // merged.
    EXPECT_EQ(names, (std::vector<std::string>{"By address", "IPv6", "Default port", "Other port"}));
}

// The cap refuses new entries once full rather than evicting old ones: of 300 distinct URLs, p0
// through p255 stay and p256 onward are dropped.
TEST(DiscoveredServers, ListAtMost256) {
    std::vector<DiscoveredServer> entries;
    // Each URL differs by its number, so only the cap limits the list, not the duplicate check.
    for (int i = 0; i < 300; ++i) add_unique(entries, {"n", "https://p" + std::to_string(i), "udp"});
    ASSERT_EQ(entries.size(), kMaxListedServers);
    EXPECT_EQ(kMaxListedServers, 256u);
    EXPECT_EQ(entries.front().url, "https://p0");
    EXPECT_EQ(entries.back().url, "https://p255");
}

// The discover request is a fixed compact JSON text, so its exact bytes and length are pinned
// here.
TEST(DiscoveryRequest, IsTheFixedFortyTwoBytes) {
    EXPECT_EQ(kDiscoverRequest.size(), 42u);
    EXPECT_EQ(kDiscoverRequest, R"({"type":"halvorsync-discover","version":1})");
}

}  // namespace
}  // namespace mv::discovery
