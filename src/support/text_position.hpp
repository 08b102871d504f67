#pragma once
// Where a byte of a text stands, for error messages that name a line and a
// column. Both JSON readers count with this one helper; each writes it in the
// form its messages use.
#include <cstddef>
#include <string_view>

namespace mv {

struct TextPosition {
    std::size_t line = 1;    // from 1; a line ends after each '\n'
    std::size_t column = 1;  // from 1, in bytes
};

// The position of the byte at offset (offset == text.size() is the place
// just after the last byte).
TextPosition position_in(std::string_view text, std::size_t offset);

}  // namespace mv
