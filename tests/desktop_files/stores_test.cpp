#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "desktop_files/stores.hpp"

namespace mv::desktop_files {
namespace {

TEST(HandleMaker, IsDfAndTheClockNanoseconds) {
    HandleMaker maker([] { return std::uint64_t{1700000000123456789}; });
    EXPECT_EQ(maker.next(), "df1700000000123456789");
}

TEST(HandleMaker, ClockBefore1970GivesDf0ThenStaysUnique) {
    HandleMaker maker([] { return std::uint64_t{0}; });
    EXPECT_EQ(maker.next(), "df0");
    EXPECT_EQ(maker.next(), "df1");
}

TEST(HandleMaker, SameTickOrClockGoingBackNeverRepeats) {
    std::vector<std::uint64_t> readings = {500, 500, 400, 900, 900};
    std::size_t i = 0;
    HandleMaker maker([&] { return readings[i++]; });
    std::vector<std::string> made;
    for (std::size_t k = 0; k < readings.size(); ++k) made.push_back(maker.next());
    EXPECT_EQ(made, (std::vector<std::string>{"df500", "df501", "df502", "df900", "df901"}));
}

TEST(DesktopFileStore, HandlesAreExactTextsAndReleaseIgnoresUnknowns) {
    DesktopFileStore store([] { return std::uint64_t{42}; });
    const std::string a = store.insert("/a");
    const std::string b = store.insert("/b");
    EXPECT_NE(a, b);
    EXPECT_EQ(store.find(a), std::filesystem::path("/a"));
    EXPECT_FALSE(store.find(" " + a).has_value());
    EXPECT_FALSE(store.find("DF42").has_value());
    const std::vector<std::string> release = {a, a, "never"};
    store.remove(release);
    EXPECT_FALSE(store.find(a).has_value());
    EXPECT_EQ(store.find(b), std::filesystem::path("/b"));
}

TEST(DesktopDownloadStore, RealClockHandlesAreUnique) {
    DesktopDownloadStore store;
    std::set<std::string> handles;
    for (int i = 0; i < 1000; ++i) handles.insert(store.insert(DownloadTarget{"/x", {}}));
    EXPECT_EQ(handles.size(), 1000u);
    EXPECT_EQ(store.size(), 1000u);
}

}  // namespace
}  // namespace mv::desktop_files
