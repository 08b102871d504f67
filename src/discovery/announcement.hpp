#pragma once
// The reply datagram of a panel: an Announcement, in object form or in array
// form (fields by position), read by strict rules: a wrong type anywhere, a
// repeated key or trailing content makes the whole reply unreadable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::discovery {

inline constexpr std::string_view kAnnounceType = "halvorsync-announce";

struct AnnounceServer {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> api_port;
    std::optional<std::string> protocol;
    std::optional<std::vector<std::string>> addresses;
    std::optional<std::string> panel_url;
};

struct Announcement {
    std::string type;
    std::optional<AnnounceServer> server;
};

// Nothing when the text is not exactly one readable Announcement.
std::optional<Announcement> read_announcement(std::string_view text);

}  // namespace mv::discovery
