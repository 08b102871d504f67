// The configuration file reader: any text is read or refused, and what it
// reads comes back unchanged from the form the client writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/config/app_config.hpp"
#include "lib/config/app_config_reader.hpp"
#include "support/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The store refuses a file that is not UTF-8 before the reader sees it.
    if (!mv::unicode::is_valid_utf8(text)) return 0;
    auto config = mv::read_app_config(text);
    if (!config) {
        MV_FUZZ_CHECK(!config.error().empty());
        return 0;
    }
    auto written = mv::read_app_config(mv::written_form(*config));
    MV_FUZZ_CHECK(written.has_value());
    config->config_version = 1;  // the written form always says 1
    MV_FUZZ_CHECK(*written == *config);
    return 0;
}
