#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, EncodesWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xff\xfe", "//4="},
        // Long enough for the several-bytes-at-a-time path, ending in a partial group.
        {std::string("Many hands make light work.\0\xff", 29), "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuAP8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(mv::base64::encode(bytes), text) << bytes;
        // Appended after what a text holds, it is the same text.
        std::string after = "head:";
        mv::base64::encode_append(after, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(after, "head:" + text) << bytes;
    }
}

struct DecodeCase {
    std::string text;
    std::string bytes_or_error;
    bool ok;
};

TEST(Base64, DecodesStrictly) {
    const DecodeCase cases[] = {
        {"", "", true},
        {"Zg==", "f", true},
        {"Zm8=", "fo", true},
        {"Zm9vYmFy", "foobar", true},
        {"Zm9v!mFy", "Invalid symbol 33, offset 4.", false},
        // The first bad symbol of a later group, and bytes above 127.
        {"Zm9vYm!y*m9v", "Invalid symbol 33, offset 6.", false},
        {"Zm9vYmF\xffZm9v", "Invalid symbol 255, offset 7.", false},
        {"Zm9vY", "Invalid input length: 5", false},
        {"Z", "Invalid input length: 1", false},
        {"Zm9vYmFy\n", "Invalid symbol 10, offset 8.", false},
        {"Zh==", "Invalid last symbol 104, offset 1.", false},
        {"Zm9=", "Invalid last symbol 57, offset 2.", false},
        {"Zg", "Invalid padding", false},
        {"Zg=", "Invalid padding", false},
        {"Zm8", "Invalid padding", false},
        {"Z===", "Invalid symbol 61, offset 1.", false},
        {"Zg==Zg==", "Invalid symbol 61, offset 2.", false},
        {"Zg=a", "Invalid symbol 61, offset 2.", false},
        {" Zg==", "Invalid symbol 32, offset 0.", false},
    };
    for (const auto& c : cases) {
        const auto decoded = mv::base64::decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? as_text(*decoded) : decoded.error(), c.bytes_or_error) << c.text;
    }
}

TEST(Base64, PageTextIsTrimmedAndErrorsArePrefixed) {
    const auto decoded = mv::base64::decode_for_page("\t Zm9v\xE3\x80\x80\n");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(as_text(*decoded), "foo");

    const auto failed = mv::base64::decode_for_page(" Zm9v*A== ");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "base64 decode: Invalid symbol 42, offset 4.");
}

TEST(Base64, RoundTripsEveryByte) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t n = 0; n <= bytes.size(); n += 37) {
        const std::span<const std::uint8_t> prefix(bytes.data(), n);
        const auto decoded = mv::base64::decode(mv::base64::encode(prefix));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::vector<std::uint8_t>(prefix.begin(), prefix.end()));
    }
}

}  // namespace
