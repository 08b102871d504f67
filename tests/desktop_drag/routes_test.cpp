// The three drag-out commands through the command table, as the dispatcher
// runs them: the two UI commands in the test's thread, the drag's task on the
// async runtime while the test plays the UI thread of a fake backend.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop_drag/drag_out.hpp"
#include "desktop_drag/fake_drag_source.hpp"
#include "desktop_drag/routes.hpp"
#include "desktop_drag/start_drag.hpp"
#include "common/temp_folder.hpp"
#include "platform/runtime.hpp"

namespace mv {
namespace {

using testing::FakeDragSource;
using testing::TempFolder;

// Also appears inside the expected argument-error texts below.
constexpr const char* kStartDrag = "desktop_clipboard_start_drag";

// The answer as compact JSON, or "error: <text>".
std::string text_of(const Answer& answer) { return answer ? std::get<OrderedJson>(*answer).dump() : "error: " + answer.error(); }

// The routes over one fake backend.
struct Harness {
    // Registers the three drag routes over this harness's own fake backend; StartDragAnswers makes
    // a fresh harness per case so one case's backend settings never reach another.
    Harness() { add_drag_routes(table, source); }

    // UI routes run synchronously on the test thread with empty arguments.
    std::string run_ui(const std::string& name) {
        const CommandRoute* route = table.find(name);
        if (route == nullptr) return "no route";
        return text_of(route->run(shell::CommandCall{"main", name, Payload(Json::object()), nullptr}));
    }

    // Starts the drag's task on the runtime, as the dispatcher does.
    std::future<std::string> start(Payload payload, std::string window = "main") {
        // The promise is shared so the spawned closure keeps it alive until it sets the value,
        // even after start has returned.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        const CommandRoute* route = table.find(kStartDrag);
        // route points into table, so the harness must outlive the task; every test waits for the
        // answer before its harness goes.
        runtime::spawn([route, answer, call = shell::CommandCall{std::move(window), kStartDrag, std::move(payload),
                                                                 nullptr}] { answer->set_value(text_of(route->run(call))); });
        return future;
    }
    std::future<std::string> start_with(std::vector<std::string> paths, std::string window = "main") {
        Json args = Json::object();
        args["paths"] = std::move(paths);
        return start(Payload(std::move(args)), std::move(window));
    }

    // Plays the UI thread for one call: runs what it posts here (the
    // button's question, then the drag) until it answers or its drag begins.
    void run_drag(std::future<std::string>& answer) {
        // The count before the call lets the loop notice when this call's drag has begun.
        const std::size_t begun = source.begun.size();
        const auto deadline = std::chrono::steady_clock::now() + FakeDragSource::kPatience;
        // Each turn waits at most 10 ms for a posted closure and runs it on this thread, standing
        // in for the UI thread, until a drag begins or the answer is ready.
        while (source.begun.size() == begun &&
               answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            // Inside this void helper, ASSERT_LT returns only from run_drag, not from the test;
            // the failure is still recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call neither answered nor began a drag";
            source.run_next_post(std::chrono::milliseconds(10));
        }
    }

    FakeDragSource source;
    CommandTable table;
};

std::string answer_of(std::future<std::string>& answer) {
    // Waiting is bounded, so a lost answer gives "no answer" instead of hanging the test.
    if (answer.wait_for(FakeDragSource::kPatience) != std::future_status::ready) return "no answer";
    return answer.get();
}

class DragRoutesTest : public ::testing::Test, public Harness {
protected:
    // drag_in_progress takes no harness, so the flag it reads is shared by every harness; this
    // check runs after each test body.
    ~DragRoutesTest() override { EXPECT_FALSE(drag::drag_in_progress()) << "a test left the drag flag taken"; }

    TempFolder temp;
};

TEST_F(DragRoutesTest, RouteKinds) {
    struct Case {
        const char* name;
        CommandKind kind;
    };
    for (const Case& c : {Case{"desktop_clipboard_lbutton_down", CommandKind::Ui},
                          Case{"desktop_clipboard_prepare_ole_drag", CommandKind::Ui},
                          Case{kStartDrag, CommandKind::Task}}) {
        const CommandRoute* route = table.find(c.name);
        ASSERT_NE(route, nullptr) << c.name;
        EXPECT_EQ(route->kind, c.kind) << c.name;
    }
}

// lbutton_down reports the backend's button state as a JSON bool and releases no grab;
// prepare_ole_drag releases the grab on each call and answers null.
TEST_F(DragRoutesTest, LeftButtonStateAndGrabRelease) {
    source.button_down = true;
    EXPECT_EQ(run_ui("desktop_clipboard_lbutton_down"), "true");
    source.button_down = false;
    EXPECT_EQ(run_ui("desktop_clipboard_lbutton_down"), "false");
    EXPECT_EQ(source.grab_releases, 0);

    EXPECT_EQ(run_ui("desktop_clipboard_prepare_ole_drag"), "null");
    EXPECT_EQ(run_ui("desktop_clipboard_prepare_ole_drag"), "null") << "also when nothing held the pointer";
    EXPECT_EQ(source.grab_releases, 2);
}

// Every way a drag ends, from the page's side.
TEST_F(DragRoutesTest, StartDragAnswers) {
    const std::string file = temp.file("a.txt");
    const std::string folder = temp.path().string();
    const std::string missing = temp / "missing";
    enum class Then { Nothing, Drop, Fail, Lose };
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::function<void(FakeDragSource&)> backend;
        Then then;  // what the backend does with a begun drag
        std::string answer;
        std::vector<std::string> dragged;  // what the backend was asked to drag
    };
    // In "dropped", the trimmed file is kept, the missing path dropped, and the folder and the
    // duplicate file kept. Blank-only lists fail on paths even with the button up, but {missing}
    // fails on the button, so blanks go first and existence is checked after the button. A lost
    // drag's answer comes from the closed channel.
    const Case cases[] = {
        {"dropped", {"  " + file + " ", missing, folder, file}, nullptr, Then::Drop, "\"drop\"", {file, folder, file}},
        {"cancelled is no failure", {file}, nullptr, Then::Drop, "\"drop\"", {file}},
        {"empty list", {}, nullptr, Then::Nothing, "error: no existing paths to drag", {}},
        {"nothing exists", {missing, " ", ""}, nullptr, Then::Nothing, "error: no existing paths to drag", {}},
        {"button up", {file}, [](FakeDragSource& s) { s.button_down = false; }, Then::Nothing,
         "error: left mouse button is not down", {}},
        {"the button is checked before the paths", {missing},
         [](FakeDragSource& s) { s.button_down = false; }, Then::Nothing, "error: left mouse button is not down", {}},
        {"blank texts need no button", {" ", ""},
         [](FakeDragSource& s) { s.button_down = false; }, Then::Nothing, "error: no existing paths to drag", {}},
        {"the drag cannot start", {file},
         [](FakeDragSource& s) { s.begin_failure = "gtk_drag_begin failed: no pointer"; }, Then::Nothing,
         "error: gtk_drag_begin failed: no pointer", {}},
        {"the drag fails later", {file}, nullptr, Then::Fail, "error: drag target went away", {file}},
        {"the backend loses the drag", {file}, nullptr, Then::Lose,
         "error: drag result channel: receiving on a closed channel", {file}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        FakeDragSource& s = fresh.source;
        if (c.backend) c.backend(s);
        // "session-7" checks that the calling window's label reaches begin_drag unchanged.
        auto answer = fresh.start_with(c.paths, "session-7");
        fresh.run_drag(answer);
        if (!s.begun.empty()) {
            EXPECT_EQ(s.begun[0].window_label, "session-7");
            EXPECT_EQ(s.begun[0].paths, c.dragged);
            EXPECT_TRUE(drag::drag_in_progress()) << "the flag is held while the drag runs";
            // Exactly one grab release shows the release happens once, just before begin_drag.
            EXPECT_EQ(s.grab_releases, 1) << "pointer grabs are let go before the drag starts";
            if (c.then == Then::Drop) s.end_drag(0);
            if (c.then == Then::Fail) s.end_drag(0, fail("drag target went away"));
            if (c.then == Then::Lose) s.lose_drag(0);
        } else {
            EXPECT_TRUE(c.dragged.empty());
            // When begin_drag itself fails, the grab may already have been released, so the zero
            // check is skipped.
            if (!s.begin_failure) {
                EXPECT_EQ(s.grab_releases, 0) << "a failed check changes nothing";
            }
        }
        EXPECT_EQ(answer_of(answer), c.answer);
        // Every path, including failure and a lost drag, must give the flag back before the next
        // case.
        EXPECT_FALSE(drag::drag_in_progress());
    }
}

TEST_F(DragRoutesTest, OneDragAtATime) {
    const std::string file = temp.file("a.txt");
    auto first = start_with({file});
    run_drag(first);
    ASSERT_EQ(source.begun.size(), 1u);

    // While the first drag holds the flag, a second start answers at once with the busy error.
    auto busy = start_with({file});
    run_drag(busy);
    EXPECT_EQ(answer_of(busy), "error: a drag is already in progress");
    EXPECT_TRUE(drag::drag_in_progress()) << "the refused drag leaves the running one's flag alone";

    source.button_down = false;
    auto button_up = start_with({file});
    run_drag(button_up);
    // The button error wins over the busy error, so the button is asked before the flag is taken.
    EXPECT_EQ(answer_of(button_up), "error: left mouse button is not down") << "the button is tested first";
    source.button_down = true;

    EXPECT_EQ(source.begun.size(), 1u);
    // The first call answers only when its drag ends.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the first drag's call stays pending while it runs";
    source.end_drag(0);
    EXPECT_EQ(answer_of(first), "\"drop\"");
    EXPECT_FALSE(drag::drag_in_progress());

    auto next = start_with({file});
    run_drag(next);
    ASSERT_EQ(source.begun.size(), 2u) << "a new drag starts once the first has ended";
    // The new drag is the second entry in begun; ending it answers "drop".
    source.end_drag(1);
    EXPECT_EQ(answer_of(next), "\"drop\"");
}

TEST_F(DragRoutesTest, HandingTheDragToTheUiThread) {
    const std::string file = temp.file("a.txt");
    source.post_failure = "the event loop is not running";
    auto refused = start_with({file});
    // A failed post is reported with the run_on_main_thread prefix, and no drag begins.
    EXPECT_EQ(answer_of(refused), "error: run_on_main_thread: the event loop is not running");

    source.post_failure.reset();
    source.drop_posts = true;
    auto dropped = start_with({file});
    // The post was accepted but discarded, so the closure holding the drag's result is never run.
    ASSERT_TRUE(source.wait_for_posts(1));
    // The backend let the drag go without running it; the wait ends with it.
    EXPECT_EQ(answer_of(dropped), "error: drag result channel: receiving on a closed channel");
    EXPECT_TRUE(source.begun.empty());
}

TEST_F(DragRoutesTest, ArgumentsAreReadBeforeAnyDrag) {
    struct Case {
        const char* name;
        Payload payload;
        std::string answer;
    };
    const Case cases[] = {
        {"no paths", Payload(Json::object()),
         "error: invalid args `paths` for command `desktop_clipboard_start_drag`: command "
         "desktop_clipboard_start_drag missing required key paths"},
        {"bytes payload", Payload(Bytes{1, 2}),
         "error: invalid args `paths` for command `desktop_clipboard_start_drag`: command "
         "desktop_clipboard_start_drag expected a value for key paths but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) {
        auto answer = start(c.payload);
        EXPECT_EQ(answer_of(answer), c.answer) << c.name;
    }
    // A list holding something other than texts fails with the reader's own words.
    auto mixed = start(Payload(Json::parse(R"({"paths": ["/tmp", 3]})")));
    // For the mixed list only the prefix is pinned; the rest is the reader's own message.
    EXPECT_EQ(answer_of(mixed).rfind("error: invalid args `paths` for command `desktop_clipboard_start_drag`: ", 0), 0u);
    // Zero posts across all three calls: argument failures answer before even the button is asked.
    EXPECT_EQ(source.post_count(), 0) << "no drag is handed over after an argument failure";
}

}  // namespace
}  // namespace mv
