#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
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
    const std::string a = store.insert("/a").value();
    const std::string b = store.insert("/b").value();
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
    for (int i = 0; i < 1000; ++i) handles.insert(store.insert(DownloadTarget{"/x", {}}).value());
    EXPECT_EQ(handles.size(), 1000u);
    EXPECT_EQ(store.size(), 1000u);
}

// An entry registered for an owner that has ended (say an open that was on
// the file pool while its document ended) is not kept; other owners, and
// entries with no owner, are. The ended owners remembered are bounded: the
// oldest is forgotten first.
TEST(Stores, AnEndedOwnersLateEntryIsNotKept) {
    DesktopFileStore files;
    DesktopDownloadStore downloads;
    files.remove_owned_by("ended");
    EXPECT_EQ(downloads.close_owned_by("ended"), 0u);
    EXPECT_FALSE(files.insert("/late", "ended").has_value());
    EXPECT_FALSE(downloads.insert(DownloadTarget{"/late", {}}, "ended").has_value());
    EXPECT_EQ(files.size(), 0u);
    EXPECT_EQ(downloads.size(), 0u);
    EXPECT_TRUE(files.insert("/other", "other").has_value());
    EXPECT_TRUE(downloads.insert(DownloadTarget{"/other", {}}, "other").has_value());
    files.remove_owned_by("");
    EXPECT_TRUE(files.insert("/none").has_value());

    for (std::size_t i = 0; i < EndedOwners::kRemembered; ++i) files.remove_owned_by("later " + std::to_string(i));
    EXPECT_TRUE(files.insert("/forgotten", "ended").has_value());
    EXPECT_FALSE(files.insert("/late", "later 0").has_value());
}

// Holds a thread inside a store operation until released.
class Gate {
public:
    // Called inside the operation: tells the test it is there, then waits.
    void hold() {
        entered_.set_value();
        released_.wait();
    }
    void wait_entered() { entered_future_.wait(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> entered_;
    std::future<void> entered_future_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// While one download is held (its write or its close waiting on a file
// system), every other download and the store itself go on.
TEST(DesktopDownloadStore, OneHeldDownloadHoldsUpNoOther) {
    struct Case {
        const char* held_by;
        std::function<void(DesktopDownloadStore&, const std::string&, Gate&)> hold;
    };
    const std::vector<Case> cases = {
        {"a write", [](DesktopDownloadStore& store, const std::string& handle,
                       Gate& gate) { store.with_target(handle, [&](DownloadTarget&) { gate.hold(); }); }},
        {"its close", [](DesktopDownloadStore& store, const std::string& handle,
                         Gate& gate) { store.remove(handle, [&](DownloadTarget&) { gate.hold(); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held_by);
        DesktopDownloadStore store;
        const std::string held = store.insert(DownloadTarget{"/held", {}}).value();
        const std::string other = store.insert(DownloadTarget{"/other", {}}).value();
        Gate gate;
        std::thread holder([&] { c.hold(store, held, gate); });
        gate.wait_entered();

        int written = 0;
        EXPECT_TRUE(store.with_target(other, [&](DownloadTarget&) { ++written; }));
        EXPECT_EQ(written, 1);
        const std::string added = store.insert(DownloadTarget{"/added", {}}).value();
        bool closed = false;
        EXPECT_TRUE(store.remove(other, [&](DownloadTarget&) { closed = true; }));
        EXPECT_TRUE(closed);
        EXPECT_TRUE(store.remove(added, [](DownloadTarget&) {}));

        gate.release();
        holder.join();
    }
}

// A download taken out is closed only after the write in progress has
// ended, and a write that comes after finds it gone.
TEST(DesktopDownloadStore, RemoveWaitsForTheWriteInProgress) {
    DesktopDownloadStore store;
    const std::string handle = store.insert(DownloadTarget{"/x", {}}).value();
    Gate gate;
    std::atomic<bool> write_ended = false;
    std::thread writer([&] {
        store.with_target(handle, [&](DownloadTarget&) {
            gate.hold();
            write_ended = true;
        });
    });
    gate.wait_entered();
    std::promise<bool> saw_write_end;
    std::thread closer([&] {
        store.remove(handle, [&](DownloadTarget&) { saw_write_end.set_value(write_ended.load()); });
    });
    // Taken out of the store: the closer now waits for the write.
    while (store.size() != 0) std::this_thread::yield();
    EXPECT_FALSE(store.with_target(handle, [](DownloadTarget&) { ADD_FAILURE() << "written after removal"; }));
    gate.release();
    EXPECT_TRUE(saw_write_end.get_future().get());
    writer.join();
    closer.join();
    EXPECT_FALSE(store.with_target(handle, [](DownloadTarget&) {}));
    EXPECT_FALSE(store.remove(handle, [](DownloadTarget&) {}));
}

// A kept file the store lets go of is closed after the store's lock is
// released, so a close that waits on its file system holds up no read of
// another file.
TEST(DesktopFileStore, LetsGoOfKeptFilesOutsideItsLock) {
    struct Case {
        const char* dropped_by;
        std::function<void(const DesktopFileStore&, DesktopFileStore&, const std::string&)> drop;
    };
    const std::vector<Case> cases = {
        {"a release of its handle",
         [](const DesktopFileStore&, DesktopFileStore& store, const std::string& handle) {
             const std::vector<std::string> handles = {handle};
             store.remove(handles);
         }},
        {"a newer open file kept for its handle",
         [](const DesktopFileStore& store, DesktopFileStore&, const std::string& handle) {
             store.keep_open(handle, std::make_shared<const KeptFile>());
         }},
        {"a read of another file when the most are kept",
         [](const DesktopFileStore& store, DesktopFileStore& writable, const std::string&) {
             // Each read since the slow file's: that one goes first.
             for (std::size_t i = 0; i < DesktopFileStore::kMaxKeptOpen; ++i) {
                 const std::string more = writable.insert("/more").value();
                 store.find_for_reading(more);
                 store.keep_open(more, std::make_shared<const KeptFile>());
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped_by);
        DesktopFileStore store;
        const std::string slow = store.insert("/slow").value();
        const std::string other = store.insert("/other").value();
        Gate gate;
        // The slow file's close waits until the test releases it.
        store.keep_open(slow, std::shared_ptr<const KeptFile>(new KeptFile, [&gate](const KeptFile* file) {
                            gate.hold();
                            delete file;
                        }));
        std::thread dropper([&] { c.drop(store, store, slow); });
        gate.wait_entered();
        EXPECT_EQ(store.find_for_reading(other)->path, "/other");
        store.keep_open(other, std::make_shared<const KeptFile>());
        EXPECT_TRUE(store.insert("/new").has_value());
        gate.release();
        dropper.join();
    }
}

}  // namespace
}  // namespace mv::desktop_files
