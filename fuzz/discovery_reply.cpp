// A discovery reply datagram: read or left out, and an accepted one gives at
// most one list entry.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "discovery/announcement.hpp"
#include "discovery/discovered_server.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto announcement = mv::discovery::read_announcement(text);
    if (!announcement || !announcement->server) return 0;
    std::vector<mv::discovery::DiscoveredServer> entries;
    if (auto entry = mv::discovery::entry_for(*announcement->server)) {
        mv::discovery::add_unique(entries, *entry);
        mv::discovery::add_unique(entries, *entry);
    }
    MV_FUZZ_CHECK(entries.size() <= 1);
    (void)mv::dump_compact(mv::discovery::to_json(entries));
    return 0;
}
