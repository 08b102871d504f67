#include "support/text_position.hpp"

#include <algorithm>

namespace mv {

TextPosition position_in(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    return TextPosition{.line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n')),
                        .column = offset - line_start + 1};
}

}  // namespace mv
