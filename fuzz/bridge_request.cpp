// A page call as the bridge receives it: the payload text, then every
// argument read a command can make on its payload. Also the page JSON reader
// itself: what it reads is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/bridge_protocol.hpp"
#include "support/args.hpp"
#include "support/json.hpp"

namespace {

void read_every_way(const mv::ArgReader& args, std::string_view key) {
    (void)args.text(key);
    (void)args.optional_text(key);
    (void)args.boolean(key);
    (void)args.optional_boolean(key);
    (void)args.u64(key);
    (void)args.optional_u64(key);
    (void)args.u32(key);
    (void)args.i32(key);
    (void)args.text_list(key);
    (void)args.byte_list(key);
}

void check_reader_round_trip(std::string_view text) {
    auto value = mv::parse_json(text);
    if (!value) return;
    const std::string written = mv::dump_compact(*value);
    auto again = mv::parse_json(written);
    MV_FUZZ_CHECK(again.has_value());
    MV_FUZZ_CHECK(*again == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reader_round_trip(text);

    auto payload = mv::shell::parse_bridge_payload(text);
    if (!payload) return 0;
    const std::string command = "desktop_read_file_chunk";
    const mv::ArgReader args(command, *payload);
    std::vector<std::string> keys = {"", "path", "k"};
    if (const auto* object = std::get_if<mv::Json>(&*payload); object && object->is_object()) {
        for (const auto& [key, value] : object->items()) keys.push_back(key);
    }
    for (const auto& key : keys) read_every_way(args, key);
    (void)mv::shell::answer_envelope(mv::fail(std::string(text)));
    return 0;
}
