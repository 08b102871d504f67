// Base64: any text is decoded or refused, a decoded text is the canonical
// encoding of its bytes, and any bytes come back from their encoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = mv::base64::decode(text)) {
        MV_FUZZ_CHECK(mv::base64::encode(*bytes) == text);
    }
    (void)mv::base64::decode_for_page(text);

    const std::string encoded = mv::base64::encode(std::span(data, size));
    auto decoded = mv::base64::decode(encoded);
    MV_FUZZ_CHECK(decoded.has_value());
    MV_FUZZ_CHECK(std::equal(decoded->begin(), decoded->end(), data, data + size));
    return 0;
}
