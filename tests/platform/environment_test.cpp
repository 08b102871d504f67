#include "platform/environment.hpp"

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

constexpr const char* kName = "MV_TEST_ENVIRONMENT_VALUE";

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override { env_remove(kName); }
};

TEST_F(EnvironmentTest, SetGetRemove) {
    env_set(kName, "caf\xc3\xa9 value");
    EXPECT_EQ(env_get(kName), "caf\xc3\xa9 value");
    EXPECT_TRUE(env_present(kName));

    env_set(kName, "");
    EXPECT_EQ(env_get(kName), "");
    EXPECT_TRUE(env_present(kName));

    env_remove(kName);
    EXPECT_EQ(env_get(kName), std::nullopt);
    EXPECT_FALSE(env_present(kName));
}

TEST_F(EnvironmentTest, InvalidUtf8CountsAsAbsentButPresent) {
    const char* const invalid[] = {
        "bad \xff\xfe value",  // bytes that never occur
        "\xc0\xaf",            // overlong "/"
        "\xed\xa0\x80",        // a surrogate
        "\xf4\x90\x80\x80",    // above U+10FFFF
        "cut \xe2\x82",        // truncated sequence
    };
    for (const char* value : invalid) {
        env_set(kName, value);
        EXPECT_EQ(env_get(kName), std::nullopt) << value;
        EXPECT_TRUE(env_present(kName)) << value;
    }
    env_set(kName, "\xf0\x9f\x98\x80 \xe2\x82\xac");  // U+1F600, U+20AC
    EXPECT_EQ(env_get(kName), "\xf0\x9f\x98\x80 \xe2\x82\xac");
}

TEST_F(EnvironmentTest, NamesTheCLibraryCannotHoldAreNeverSet) {
    env_set("MV_TEST=ODD", "x");
    EXPECT_FALSE(env_present("MV_TEST"));
    EXPECT_FALSE(env_present("MV_TEST=ODD"));
    env_set("", "x");
    EXPECT_FALSE(env_present(""));
}

}  // namespace
}  // namespace mv::platform
