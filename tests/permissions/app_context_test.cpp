// The application context: identity, package, icon, pages and authority.
#include <gtest/gtest.h>

#include "permissions/access.hpp"
#include "permissions/app_context.hpp"

namespace {

using namespace mv::permissions;

// Pins the configuration and package metadata, and checks that the package version equals the
// configuration's version string once parsed.
TEST(AppContext, CarriesTheApplicationsIdentity) {
    auto context = app_context();
    EXPECT_EQ(kAppIdentifier, "com.halvorsync.mirovane");
    EXPECT_EQ(context.config.identifier, kAppIdentifier);
    EXPECT_EQ(context.config.product_name, "Halvorsync Mirovane");
    EXPECT_EQ(kProductName, context.config.product_name);
    EXPECT_EQ(context.config.version, "0.1.0");
    EXPECT_EQ(context.config.capabilities, std::vector<std::string>{"default"});
    EXPECT_EQ(context.config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.icns",
                                        "icons/icon.ico"}));
    EXPECT_FALSE(context.config.content_security_policy.has_value());
    EXPECT_TRUE(context.config.global_api);

    EXPECT_EQ(context.package.name, "Halvorsync Mirovane");
    EXPECT_EQ(context.package.authors, "Zenthario");
    EXPECT_EQ(context.package.description, "Halvorsync Mirovane operator desktop client");
    EXPECT_EQ(context.package.package_name, "mirovane-desktop");
    // For a plain three-part version, the pre-release and build parts are empty strings.
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(context.package.version, *SemanticVersion::parse(context.config.version));
}

// The icon is 256 by 152 pixels at four RGBA bytes per pixel, so 256 × 152 × 4 = 155648 bytes;
// equal data pointers show that the context and default_window_icon share one pixel buffer.
TEST(AppContext, LendsA256By152RgbaIcon) {
    auto icon = app_context().default_window_icon;
    EXPECT_EQ(icon.width, 256u);
    EXPECT_EQ(icon.height, 152u);
    EXPECT_EQ(icon.rgba.size(), 155648u);
    EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());  // lent, not copied
}

// The context carries an authority that can be used directly, so a local main-window call passes
// and the setup page is found in its page table.
TEST(AppContext, HoldsTheDefaultTableAndThePages) {
    auto context = app_context();
    ASSERT_NE(context.authority, nullptr);
    Caller page{"main", "", true, ""};
    EXPECT_TRUE(check_command_access(*context.authority, "get_config", page).has_value());
    EXPECT_TRUE(context.local_pages.lookup("/setup.html").has_value());
}

struct VersionCase {
    const char* text;
    bool ok;
};

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, ParsesSemanticVersions) {
    EXPECT_EQ(SemanticVersion::parse(GetParam().text).has_value(), GetParam().ok)
        << GetParam().text;
}

// Accepted: three numeric parts, optionally followed by a pre-release after "-" or a build after
// "+". Refused: two or four parts, a leading zero, a non-numeric part, an empty pre-release and an
// empty string.
INSTANTIATE_TEST_SUITE_P(Table, Version,
                         testing::Values(VersionCase{"0.1.0", true}, VersionCase{"1.2.3-rc.1", true},
                                         VersionCase{"1.2.3+b5", true}, VersionCase{"1.2", false},
                                         VersionCase{"1.2.3.4", false}, VersionCase{"01.2.3", false},
                                         VersionCase{"1.2.x", false}, VersionCase{"1.2.3-", false},
                                         VersionCase{"", false}));

// With both suffixes present, the parser keeps "rc.1" as the pre-release and "b5" as the build.
TEST(Version, KeepsPreReleaseAndBuildApart) {
    auto v = SemanticVersion::parse("1.2.3-rc.1+b5");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (SemanticVersion{1, 2, 3, "rc.1", "b5"}));
}

}  // namespace
