// Answers to file contents requests: sizes, ranges and their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/file_contents.hpp"
#include "desktop_clipboard/test_files.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

class FileContentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file holds 10 bytes, the size that the cached list records when it is built.
        write_file(temp / "d" / "f", "0123456789");
        // Index 0 is the folder, 1 its file.
        cache_clipboard_paths(locked, {(temp / "d").string()}, ClipboardSource::Page);
    }
    Result<std::string> ask(std::int32_t index, std::int32_t flags, std::int32_t low = 0, std::int32_t high = 0,
                            std::int32_t cb = 0) {
        // The arguments are the index into the cached list, the flags, the offset as low and high
        // 32-bit halves, and cb, the number of bytes wanted.
        return read_file_contents(locked, index, flags, low, high, cb);
    }
    static std::string b64(std::string_view bytes) { return base64::encode(bytes); }

    LockedClipboardCache locked;
    TempFolder temp;
};

TEST_F(FileContentsTest, AnswersSizesRangesAndTheirErrors) {
    struct Case {
        std::int32_t index, flags, low, high, cb;
        std::string answer;  // Base64 of the bytes, or the error text
        bool ok;
    };
    // Flag 1 answers the size and 2 a range, and with both set a range is read; values without
    // either fail. For example, low -1 is 4294967295 as unsigned and fails as an offset. cb -1
    // from offset 4 is cut at the recorded 10 bytes, which gives 6.
    const Case cases[] = {
        {1, 1, 0, 0, 0, "CgAAAAAAAAA=", true},  // 10 as eight bytes
        {1, 5, 7, 7, 7, "CgAAAAAAAAA=", true},  // bit 0x4 does not matter; positions unread
        {1, 3, 0, 0, 4, b64("0123"), true},     // both bits: a range
        {1, 2, 2, 0, 3, b64("234"), true},
        {1, 2, 8, 0, 100, b64("89"), true},     // cut at the recorded size
        {1, 2, 4, 0, -1, b64("456789"), true},  // -1 asks for 4294967295 bytes
        {1, 2, 0, 0, 0, "", true},
        {1, 2, 10, 0, 5, "", true},  // at the end
        {1, 2, 11, 0, 1, "invalid read offset", false},
        {1, 2, 0, 1, 1, "invalid read offset", false},   // 2^32
        {1, 2, -1, 0, 1, "invalid read offset", false},  // low half unsigned: 4294967295
        {1, 0, 0, 0, 1, "unsupported dw_flags 0", false},
        {1, 4, 0, 0, 1, "unsupported dw_flags 4", false},
        {1, -8, 0, 0, 1, "unsupported dw_flags -8", false},
        {-1, 1, 0, 0, 0, "invalid file index -1", false},
        {2, 1, 0, 0, 0, "invalid file index 2", false},
        {0, 1, 0, 0, 0, "cannot read directory contents", false},
        {0, 2, 0, 0, 1, "cannot read directory contents", false},
    };
    for (const auto& c : cases) {
        auto answer = ask(c.index, c.flags, c.low, c.high, c.cb);
        const std::string got = answer ? *answer : answer.error();
        // Both the success flag and the text must match, so an error can't pass for data with the
        // same text.
        EXPECT_EQ(answer.has_value(), c.ok) << c.index << " " << c.flags << " " << c.low << " " << c.cb;
        EXPECT_EQ(got, c.answer) << c.index << " " << c.flags << " " << c.low << " " << c.cb;
    }
}

TEST_F(FileContentsTest, SizesAreThoseRecordedByTheBuild) {
    // The first request builds the list and records sizes; later answers use that record, not the
    // file on disk.
    ASSERT_TRUE(ask(1, 1));  // builds the list
    write_file(temp / "d" / "f", "0123456789 and more");
    // After the file grows to 19 bytes, the size still answers 10, and a full read still stops
    // after 10 bytes.
    EXPECT_EQ(ask(1, 1).value(), "CgAAAAAAAAA=");
    EXPECT_EQ(ask(1, 2, 0, 0, -1).value(), b64("0123456789"));

    write_file(temp / "d" / "f", "01234");
    EXPECT_EQ(ask(1, 2, 0, 0, 5).value(), b64("01234"));
    // With only 5 bytes left, 4 bytes from offset 3 lie inside the recorded 10 but past the real
    // end, so the short read fails.
    EXPECT_EQ(ask(1, 2, 3, 0, 4).error(), "failed to fill whole buffer");

    fs::remove(temp / "d" / "f");
    // A removed file gives the operating system's error text.
    EXPECT_EQ(ask(1, 2, 0, 0, 1).error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace mv::clipboard
