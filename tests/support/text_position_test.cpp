#include <gtest/gtest.h>

#include "support/text_position.hpp"

namespace {

TEST(TextPosition, CountsLinesAndColumnsFromOne) {
    struct Case {
        const char* text;
        std::size_t offset;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {"", 0, 1, 1},
        {"abc", 0, 1, 1},
        {"abc", 2, 1, 3},
        {"abc", 3, 1, 4},          // just after the last byte
        {"ab\ncd", 2, 1, 3},       // the newline itself ends line 1
        {"ab\ncd", 3, 2, 1},       // the first byte after it
        {"ab\ncd", 5, 2, 3},
        {"\n\n\nx", 3, 4, 1},
        {"a\r\nb", 3, 2, 1},       // only '\n' ends a line
        {"\xC3\xA9x", 2, 1, 3},    // columns are bytes
    };
    for (const auto& c : cases) {
        const mv::TextPosition at = mv::position_in(c.text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
    }
}

}  // namespace
