/*
 * Checks how a download name is made ready for use as a save target. sanitize_download_name keeps
 * only the last path component and falls back to download.bin. name_extension takes the text after
 * the last dot. with_default_extension adds that extension to a chosen save path only when the
 * path has none of its own.
 */
#include <gtest/gtest.h>

#include "desktop_files/download_names.hpp"

namespace mv::desktop_files {
namespace {

struct NameCase {
    std::string input;
    std::string expected;
};

// Both slash and backslash split components, and a drive prefix is stripped. Names that are only a
// drive, a share root, dots, blanks or a separator fall back to download.bin, as does a name
// holding a NUL. Characters such as < > ? and a leading dot are left alone.
TEST(SanitizeDownloadName, KeepsTheLastComponentOnly) {
    const std::vector<NameCase> cases = {
        {"report.pdf", "report.pdf"},
        {"  report.pdf \n", "report.pdf"},
        {"../../x/report.pdf", "report.pdf"},
        {"..\\..\\x\\report.pdf", "report.pdf"},
        {"dir/", "dir"},
        {"a/./.", "a"},
        {"C:report.pdf", "report.pdf"},
        {"C:", "download.bin"},
        {"\\\\server\\share", "download.bin"},
        {"\\\\server\\share\\x.txt", "x.txt"},
        {"", "download.bin"},
        {"   ", "download.bin"},
        {"..", "download.bin"},
        {"a/..", "download.bin"},
        {"/", "download.bin"},
        {std::string("a\0b", 3), "download.bin"},
        {"we<ird>?.txt", "we<ird>?.txt"},
        {".env", ".env"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_download_name(c.input), c.expected) << c.input;
}

TEST(NameExtension, AfterTheLastDotUnlessItLeads) {
    EXPECT_EQ(name_extension("report.pdf"), "pdf");
    EXPECT_EQ(name_extension("archive.tar.gz"), "gz");
    // A trailing dot gives an empty extension, which differs from nullopt: that difference decides
    // below whether anything is appended.
    EXPECT_EQ(name_extension("report."), "");
    EXPECT_EQ(name_extension(".profile"), std::nullopt);
    EXPECT_EQ(name_extension("README"), std::nullopt);
    EXPECT_EQ(name_extension(".."), std::nullopt);
}

struct ExtensionCase {
    std::string chosen;
    std::string name;
    std::string expected;
};

// "/out/.profile" counts as having no extension, so ".txt" is added. "backup.tar.gz" adds only
// "gz". A name ending in a dot adds nothing, and the download.bin fallback adds ".bin".
TEST(WithDefaultExtension, AppendsOnlyWhenTheChosenNameHasNone) {
    const std::vector<ExtensionCase> cases = {
        {"/out/report", "report.pdf", "/out/report.pdf"},
        {"/out/report.txt", "report.pdf", "/out/report.txt"},
        {"/out/report.", "report.pdf", "/out/report."},
        {"/out/x", ".env", "/out/x"},
        {"/out/.profile", "a.txt", "/out/.profile.txt"},
        {"/out/archive", "backup.tar.gz", "/out/archive.gz"},
        {"/out/data", "data", "/out/data"},
        {"/out/data", "name.", "/out/data"},
        {"/out/x", "download.bin", "/out/x.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_default_extension(c.chosen, c.name), std::filesystem::path(c.expected)) << c.chosen;
}

}  // namespace
}  // namespace mv::desktop_files
