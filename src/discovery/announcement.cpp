#include "discovery/announcement.hpp"

#include <array>
#include <set>
#include <vector>

#include "support/json.hpp"

namespace mv::discovery {

namespace {

// Each reader answers false for a wrong type and fills out otherwise
// (null leaves it absent).
bool read_text(const Json& value, std::optional<std::string>& out) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool read_u16(const Json& value, std::optional<std::uint16_t>& out) {
    if (value.is_null()) return true;
    // Only a plain non-negative integer: 1.0, 1e3 and -0 are not.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535) return false;
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return true;
}

bool read_text_list(const Json& value, std::optional<std::vector<std::string>>& out) {
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    std::vector<std::string> texts;
    for (const Json& element : value) {
        if (!element.is_string()) return false;
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return true;
}

constexpr std::array<const char*, 7> kServerFields{"name",     "version",   "port",    "apiPort",
                                                   "protocol", "addresses", "panelUrl"};
constexpr std::array<const char*, 2> kAnnouncementFields{"type", "server"};

// The fields of a record in the order of its table: from an object by key
// (a missing key reads as null) or from an array of exactly that length.
// They refer into value: a copy would recurse once per level of whatever a
// field holds, and a reply may nest as deep as its length allows.
template <std::size_t N>
std::optional<std::array<const Json*, N>> record_fields(const Json& value, const std::array<const char*, N>& names) {
    static const Json null_field;
    std::array<const Json*, N> fields;
    fields.fill(&null_field);
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto it = value.find(names[i]);
            if (it != value.end()) fields[i] = &*it;
        }
        return fields;
    }
    if (value.is_array() && value.size() == N) {
        for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
        return fields;
    }
    return std::nullopt;
}

// Null gives an absent server; anything but a record of seven fields is unreadable.
bool read_announce_server(const Json& value, std::optional<AnnounceServer>& out) {
    if (value.is_null()) return true;
    auto fields = record_fields(value, kServerFields);
    if (!fields) return false;
    AnnounceServer server;
    const auto& f = *fields;
    if (!read_text(*f[0], server.name) || !read_text(*f[1], server.version) || !read_u16(*f[2], server.port) ||
        !read_u16(*f[3], server.api_port) || !read_text(*f[4], server.protocol) ||
        !read_text_list(*f[5], server.addresses) || !read_text(*f[6], server.panel_url))
        return false;
    out = std::move(server);
    return true;
}

// Parses one JSON text and refuses a key repeated in either record's object.
// A repeated key deeper down, inside the value of a key that the records do
// not know, is well-formed JSON and is skipped with that value.
std::optional<Json> parse_reply(std::string_view text) {
    // nlohmann skips a leading byte-order mark and takes a NUL byte for the
    // end of the input; JSON allows neither.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
    struct Container {
        bool object = false;
        bool record = false;      // the Announcement (either form), or its server
        std::size_t elements = 0;  // values begun so far (arrays)
        std::string last_key;      // (objects)
        std::set<std::string> keys;
    };
    std::vector<Container> open;
    bool repeated = false;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                const bool object = event == Event::object_start;
                // The Announcement is the outermost value; its server is the
                // value of "server", or the second element of its array form.
                bool record = open.empty();
                if (open.size() == 1 && open.back().record)
                    record = open.back().object ? open.back().last_key == "server" : open.back().elements == 1;
                if (!open.empty()) ++open.back().elements;
                open.push_back(Container{object, record, 0, {}, {}});
                break;
            }
            case Event::object_end:
            case Event::array_end:
                if (!open.empty()) open.pop_back();
                break;
            case Event::key:
                if (!open.empty() && parsed.is_string()) {
                    Container& object = open.back();
                    object.last_key = parsed.get<std::string>();
                    if (object.record && !object.keys.insert(object.last_key).second) repeated = true;
                }
                break;
            case Event::value:
                if (!open.empty()) ++open.back().elements;
                break;
        }
        return true;
    };
    Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
    if (value.is_discarded() || repeated) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Announcement> read_announcement(std::string_view text) {
    std::optional<Json> parsed = parse_reply(text);
    if (!parsed) return std::nullopt;
    const Json& value = *parsed;
    auto fields = record_fields(value, kAnnouncementFields);
    if (!fields) return std::nullopt;
    const auto& f = *fields;
    // type is required: a missing key and null are both unreadable.
    if (!f[0]->is_string()) return std::nullopt;
    Announcement announcement;
    announcement.type = f[0]->get<std::string>();
    if (!read_announce_server(*f[1], announcement.server)) return std::nullopt;
    return announcement;
}

}  // namespace mv::discovery
