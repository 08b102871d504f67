#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include "platform/env_guard.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using std::nullopt;
using Value = std::optional<std::string>;

struct XdgCase {
    Value xdg;
    Value home;
    Result<fs::path> expected_config;
    Result<fs::path> expected_data;
};

TEST(Paths, XdgFoldersFollowTheVariablesThenHome) {
    const XdgCase cases[] = {
        {"/x/base", "/home/u", fs::path("/x/base"), fs::path("/x/base")},
        {nullopt, "/home/u", fs::path("/home/u/.config"), fs::path("/home/u/.local/share")},
        {"", "/home/u", fs::path("/home/u/.config"), fs::path("/home/u/.local/share")},
        {"relative/dir", "/home/u", fs::path("/home/u/.config"), fs::path("/home/u/.local/share")},
        {"/x/base", nullopt, fs::path("/x/base"), fs::path("/x/base")},
        {nullopt, nullopt, fail("unknown path"), fail("unknown path")},
        {nullopt, "", fail("unknown path"), fail("unknown path")},
    };
    mv::testing::EnvGuard guard({"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"});
    for (const auto& c : cases) {
        SCOPED_TRACE("XDG=" + c.xdg.value_or("<unset>") + " HOME=" + c.home.value_or("<unset>"));
        mv::testing::set_or_remove("XDG_CONFIG_HOME", c.xdg);
        mv::testing::set_or_remove("XDG_DATA_HOME", c.xdg);
        mv::testing::set_or_remove("HOME", c.home);
        EXPECT_EQ(roaming_app_data_dir(), c.expected_config);
        EXPECT_EQ(user_data_dir(), c.expected_data);
    }
}

TEST(Paths, TempDirFollowsAbsoluteTmpdir) {
    mv::testing::EnvGuard guard({"TMPDIR"});
    env_set("TMPDIR", "/var/tmp/mv");
    EXPECT_EQ(temp_dir(), fs::path("/var/tmp/mv"));
    env_set("TMPDIR", "relative");
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
    env_remove("TMPDIR");
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
}

TEST(Paths, ExecutableDirHoldsThisTestProgram) {
    auto dir = executable_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_TRUE(fs::is_regular_file(*dir / "test_platform")) << *dir;
}

}  // namespace
}  // namespace mv::platform
