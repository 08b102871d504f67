#include "support/base64.hpp"

#include <array>

#include "support/unicode.hpp"

namespace mv::base64 {

namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char symbol) {
    return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kPad);
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    const auto* input = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;

    // A single stray byte at the end (say a line feed) is reported as the
    // symbol it is, not as a length problem.
    if (remainder == 1) {
        const unsigned char last = input[length - 1];
        if (last != kPad && kTable[last] == kInvalid) return fail(invalid_symbol(length - 1, last));
    }

    // Every whole group of four before the last one holds alphabet only; the
    // last (possibly partial) group may end in padding.
    const std::size_t suffix_start = length - remainder - (remainder == 0 && length > 0 ? 4 : 0);
    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3 + 3);
    for (std::size_t i = 0; i < suffix_start; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t value = kTable[input[i + k]];
            if (value == kInvalid) return fail(invalid_symbol(i + k, input[i + k]));
            n = (n << 6) | value;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }

    std::array<std::uint8_t, 4> symbols{};
    std::size_t symbol_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = suffix_start; i < length; ++i) {
        const unsigned char byte = input[i];
        if (byte == kPad) {
            // Padding may only follow at least two symbols of the group.
            if (i - suffix_start < 2) return fail(invalid_symbol(i, byte));
            if (padding_count == 0) first_padding = i;
            ++padding_count;
            continue;
        }
        if (padding_count > 0) return fail(invalid_symbol(first_padding, kPad));
        const std::uint8_t value = kTable[byte];
        if (value == kInvalid) return fail(invalid_symbol(i, byte));
        last_symbol = byte;
        symbols[symbol_count++] = value;
    }
    if (length > 0 && symbol_count < 2) {
        return fail("Invalid input length: " + std::to_string(suffix_start + symbol_count));
    }
    if ((padding_count + symbol_count) % 4 != 0) return fail("Invalid padding");

    const std::size_t byte_count = symbol_count * 6 / 8;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) n = (n << 6) | (k < symbol_count ? symbols[k] : 0);
    // Bits beyond the encoded bytes must be zero in a canonical encoding.
    const std::uint32_t unused_bits = (1u << (24 - 8 * byte_count)) - 1;
    if (symbol_count > 0 && (n & unused_bits) != 0) {
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(suffix_start + symbol_count - 1) + ".");
    }
    for (std::size_t k = 0; k < byte_count; ++k) {
        out.push_back(static_cast<std::uint8_t>(n >> (16 - 8 * k)));
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode_for_page(std::string_view text) {
    auto bytes = decode(unicode::trim(text));
    if (!bytes) return fail("base64 decode: " + bytes.error());
    return bytes;
}

}  // namespace mv::base64
