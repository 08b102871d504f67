#pragma once
// The icon of every window: 256 x 152 RGBA pixels, rows from the top, lent
// from the program's static data.
#include <cstdint>
#include <span>

namespace mv::permissions {

struct WindowIcon {
    std::uint32_t width;
    std::uint32_t height;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

WindowIcon default_window_icon();

}  // namespace mv::permissions
