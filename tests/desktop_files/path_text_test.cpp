/*
 * Checks path_text and strict_name: path_text keeps valid UTF-8 and puts a replacement character
 * for each bad byte, while strict_name gives the last component only when it is valid, else empty.
 */
#include <gtest/gtest.h>

#include "desktop_files/path_text.hpp"

namespace mv::desktop_files {
namespace {

TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(path_text("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(path_text("/tmp/ΟΣ"), "/tmp/ΟΣ");
    EXPECT_EQ(path_text(std::string("/a\xff\xfe/b")), "/a\xEF\xBF\xBD\xEF\xBF\xBD/b");
    EXPECT_EQ(path_text(std::string("/cut\xE2\x82")), "/cut\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(StrictName, LastComponentOrEmpty) {
    EXPECT_EQ(strict_name("/a/report.pdf"), "report.pdf");
    EXPECT_EQ(strict_name("/"), "");
    EXPECT_EQ(strict_name(std::string("/a/b\xff")), "");
}

}  // namespace
}  // namespace mv::desktop_files
