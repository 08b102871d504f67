/*
 * Writes and reads unsigned integers one byte at a time, least significant byte first, so the
 * bytes are the same on any host; put_u32 of 0x4024 writes 24 40 00 00.
 */
#pragma once
// Little-endian integers at byte offsets; the caller keeps within bounds.
#include <cstdint>
#include <span>

namespace mv::clipboard {

inline void put_u16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_u32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put_u64(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint16_t get_u16(std::span<const std::uint8_t> in, std::size_t at) {
    // Both bytes are promoted to int before the shift, so the high byte survives until the final
    // cast.
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
inline std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{in[at + i]} << (8 * i);
    return value;
}

}  // namespace mv::clipboard
