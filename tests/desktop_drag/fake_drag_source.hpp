#pragma once
// A DragSource whose UI thread is the test's own thread: posted closures wait
// in a queue until the test runs them, and each begun drag waits until the
// test ends it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drag.hpp"

namespace mv::testing {

class FakeDragSource : public platform::DragSource {
public:
    static constexpr auto kPatience = std::chrono::seconds(30);

    struct BegunDrag {
        std::string window_label;
        std::vector<std::string> paths;
        platform::DragDone done;
    };

    // What the backend does.
    bool button_down = true;
    std::optional<std::string> post_failure;   // run_on_ui_thread fails with it
    bool drop_posts = false;                   // accepts posts, never runs them
    std::optional<std::string> begin_failure;  // begin_drag fails at once with it

    // What it was asked to do.
    int grab_releases = 0;
    std::vector<BegunDrag> begun;

    Status run_on_ui_thread(std::function<void()> fn) override {
        if (post_failure) return fail(*post_failure);
        std::lock_guard lock(mutex_);
        if (!drop_posts) posted_.push_back(std::move(fn));
        ++post_count_;
        changed_.notify_all();
        return {};
    }
    bool left_button_down() override { return button_down; }
    void release_pointer_grab() override { ++grab_releases; }
    void begin_drag(std::string_view window_label, std::vector<std::string> paths,
                    platform::DragDone done) override {
        if (begin_failure) {
            done(fail(*begin_failure));
            return;
        }
        begun.push_back({std::string(window_label), std::move(paths), std::move(done)});
    }

    // Waits for the next posted closure and runs it here; false when none
    // came within the patience.
    template <class Duration = decltype(kPatience)>
    bool run_next_post(Duration patience = kPatience) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, patience, [this] { return !posted_.empty(); })) return false;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
        return true;
    }
    // Waits until count posts have been made (run or not).
    bool wait_for_posts(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return post_count_ >= count; });
    }
    int post_count() {
        std::lock_guard lock(mutex_);
        return post_count_;
    }
    // Ends begun drag i the way the backend would.
    void end_drag(std::size_t i, Status ended = {}) {
        auto done = std::move(begun.at(i).done);
        begun.at(i).done = nullptr;
        done(std::move(ended));
    }
    // The backend loses drag i without reporting its end.
    void lose_drag(std::size_t i) { begun.at(i).done = nullptr; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> posted_;
    int post_count_ = 0;
};

}  // namespace mv::testing
