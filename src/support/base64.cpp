#include "support/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "support/unicode.hpp"

namespace mv::base64 {

namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Encoding: the two characters of every 12-bit value, so that three bytes
// become four characters with two lookups.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return pairs;
}
constexpr auto kPairs = make_pairs();

// Decoding: one table per position in a group of four, the symbol's six bits
// already shifted into place, so a group is the OR of four lookups. A symbol
// outside the alphabet sets the top bit, which no valid group reaches.
constexpr std::uint32_t kBad = 0x80000000u;

constexpr std::array<std::uint32_t, 256> make_decode_table(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& entry : table) entry = kBad;
    for (std::uint32_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return table;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kDecode = {
    make_decode_table(18), make_decode_table(12), make_decode_table(6), make_decode_table(0)};

bool in_alphabet(unsigned char symbol) { return kDecode[3][symbol] != kBad; }
std::uint32_t value_of(unsigned char symbol) { return kDecode[3][symbol]; }

std::uint32_t group_value(const unsigned char* p) {
    return kDecode[0][p[0]] | kDecode[1][p[1]] | kDecode[2][p[2]] | kDecode[3][p[3]];
}

std::string invalid_symbol(std::size_t offset, unsigned char symbol) {
    return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

// Stores a big-endian 32-bit value at out (any alignment).
void store_big_endian(std::uint8_t* out, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    std::memcpy(out, &value, sizeof value);
}

std::uint64_t load_big_endian64(const std::uint8_t* in) {
    std::uint64_t value;
    std::memcpy(&value, in, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    return value;
}

void put_pair(char* out, std::uint32_t twelve_bits) { std::memcpy(out, kPairs[twelve_bits].data(), 2); }

void encode_to(const std::uint8_t* in, std::size_t size, char* out) {
    std::size_t i = 0;
    // Six bytes per step through one 8-byte load (the last two bytes unused),
    // while eight bytes remain readable.
    for (; i + 8 <= size; i += 6, out += 8) {
        const std::uint64_t n = load_big_endian64(in + i);
        put_pair(out, static_cast<std::uint32_t>(n >> 52) & 0xFFF);
        put_pair(out + 2, static_cast<std::uint32_t>(n >> 40) & 0xFFF);
        put_pair(out + 4, static_cast<std::uint32_t>(n >> 28) & 0xFFF);
        put_pair(out + 6, static_cast<std::uint32_t>(n >> 16) & 0xFFF);
    }
    for (; i + 3 <= size; i += 3, out += 4) {
        const std::uint32_t n = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        put_pair(out, n >> 12);
        put_pair(out + 2, n & 0xFFF);
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        put_pair(out, static_cast<std::uint32_t>(in[i]) << 4);
        out[2] = kPad;
        out[3] = kPad;
    } else if (rest == 2) {
        const std::uint32_t n = (in[i] << 16) | (in[i + 1] << 8);
        put_pair(out, n >> 12);
        out[2] = kAlphabet[(n >> 6) & 63];
        out[3] = kPad;
    }
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    const std::size_t size = (bytes.size() + 2) / 3 * 4;
    std::string out;
    // The size is our own, not the one handed to the callback: libstdc++ 12
    // may hand a larger one when the string grows from its inline buffer.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        encode_to(bytes.data(), bytes.size(), data);
        return size;
    });
    return out;
}

void encode_append(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t before = out.size();
    const std::size_t size = before + (bytes.size() + 2) / 3 * 4;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        encode_to(bytes.data(), bytes.size(), data + before);
        return size;
    });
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
        if (last != kPad && !in_alphabet(last)) return fail(invalid_symbol(length - 1, last));
    }

    // Every whole group of four before the last one holds alphabet only; the
    // last (possibly partial) group may end in padding.
    const std::size_t suffix_start = length - remainder - (remainder == 0 && length > 0 ? 4 : 0);
    // Room for every whole group, the last group's bytes, and the fourth
    // byte of the whole groups' 4-byte stores.
    std::vector<std::uint8_t> out(suffix_start / 4 * 3 + 4);
    std::uint8_t* cursor = out.data();
    for (std::size_t i = 0; i < suffix_start; i += 4, cursor += 3) {
        const std::uint32_t n = group_value(input + i);
        if (n & kBad) {
            for (std::size_t k = 0;; ++k)
                if (!in_alphabet(input[i + k])) return fail(invalid_symbol(i + k, input[i + k]));
        }
        store_big_endian(cursor, n << 8);
    }

    std::array<std::uint32_t, 4> symbols{};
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
        if (!in_alphabet(byte)) return fail(invalid_symbol(i, byte));
        last_symbol = byte;
        symbols[symbol_count++] = value_of(byte);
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
    for (std::size_t k = 0; k < byte_count; ++k) *cursor++ = static_cast<std::uint8_t>(n >> (16 - 8 * k));
    out.resize(static_cast<std::size_t>(cursor - out.data()));
    return out;
}

Result<std::vector<std::uint8_t>> decode_for_page(std::string_view text) {
    auto bytes = decode(unicode::trim(text));
    if (!bytes) return fail("base64 decode: " + bytes.error());
    return bytes;
}

}  // namespace mv::base64
