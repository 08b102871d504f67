/*
 * Serves the local pages embedded at build time. lookup scans the generated records for an exact
 * path match, decompresses that record's Brotli stream, and pairs the bytes with a content type
 * chosen by file extension. No decompressed page is kept, so each lookup decodes again.
 */
#include "permissions/local_page_table.hpp"

#include <brotli/decode.h>

#include "permissions/generated_data.hpp"

namespace mv::permissions {

namespace {

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::nullopt;
    std::string out;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // While the decoder asks for more room, the output grows each round by 16 KiB plus four times
    // the input size; for a 10 KiB stream, each round adds 56 KiB.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t used = out.size();
        out.resize(used + 16 * 1024 + stream.size() * 4);
        std::size_t available_out = out.size() - used;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // Trims the unused tail so the next round appends right after the bytes actually written.
        out.resize(out.size() - available_out);
    }
    BrotliDecoderDestroyInstance(decoder);
    // Truncated input, which ends in NEEDS_MORE_INPUT, and input left over after the stream ends
    // both count as failure.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

std::string content_type(std::string_view path) {
    // Any path not ending in .js or .css, including one with no extension, is served as HTML.
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    return "text/html";
}

}  // namespace

LocalPageTable LocalPageTable::builtin() { return LocalPageTable(); }

std::vector<std::string_view> LocalPageTable::paths() const {
    std::vector<std::string_view> out;
    for (const auto& page : data::kLocalPages) out.push_back(page.path);
    return out;
}

std::optional<LocalPage> LocalPageTable::lookup(std::string_view path) const {
    for (const auto& page : data::kLocalPages) {
        if (page.path != path) continue;
        auto content = decompress(page.brotli);
        // A stream that fails to decode is reported as absent, the same as an unknown path.
        if (!content) return std::nullopt;
        return LocalPage{content_type(path), std::move(*content)};
    }
    return std::nullopt;
}

std::span<const std::string_view> LocalPageTable::script_hashes() const {
    return data::kScriptHashes;
}

// The path is ignored, so every page gets the same full list of script hashes.
std::vector<std::string> LocalPageTable::csp_hashes(std::string_view) const {
    return {data::kScriptHashes.begin(), data::kScriptHashes.end()};
}

std::optional<LocalPage> lookup_local_page(std::string_view path) {
    return LocalPageTable::builtin().lookup(path);
}

}  // namespace mv::permissions
