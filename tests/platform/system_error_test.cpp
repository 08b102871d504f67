#include "platform/system_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

TEST(SystemErrorText, MessageAndCode) {
    EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(std::error_code(13, std::system_category())),
              "Permission denied (os error 13)");
    EXPECT_EQ(system_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

TEST(SystemErrorText, LastErrorIsErrno) {
    errno = ENOTDIR;
    EXPECT_EQ(last_system_error_text(), "Not a directory (os error 20)");
}

TEST(SystemErrorText, UnknownCodeStillNamesItsNumber) {
    EXPECT_TRUE(system_error_text(99999).ends_with(" (os error 99999)"));
}

}  // namespace
}  // namespace mv::platform
