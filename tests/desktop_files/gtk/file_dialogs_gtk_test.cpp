// The GTK file dialogs under Xvfb: a worker thread asks for a dialog, the UI
// thread's main loop shows it, and the test plays the operator by answering
// the chooser window that appears. The loop never nests: the test thread is
// the UI thread and keeps iterating it while requests wait on their futures.
// Windows that ask are plain GTK windows found by label, as the shell's are.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_dialogs.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class GtkFileDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::unsetenv("GTK_USE_PORTAL");
        ready_ = gtk_init_check(nullptr, nullptr);
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no display (run under xvfb-run)";
        dir_ = fs::temp_directory_path() / "mv-gtk-dialogs-test";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dialogs_ = make_native_file_dialogs(kTitle, [this](std::string_view label) -> void* {
            {
                std::lock_guard lock(asked_on_mutex_);
                asked_on_.push_back(std::this_thread::get_id());
            }
            auto found = views_.find(std::string(label));
            return found != views_.end() ? found->second : nullptr;
        });
    }
    void TearDown() override {
        for (auto& [label, view] : views_) gtk_widget_destroy(gtk_widget_get_toplevel(view));
        fs::remove_all(dir_);
    }

    // A shown window labelled label, with a view inside it as the webview
    // of a client window is.
    GtkWidget* open_window(const std::string& label) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* view = gtk_label_new(label.c_str());
        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show_all(window);
        views_[label] = view;
        return window;
    }

    void close_window(const std::string& label) {
        GtkWidget* view = views_.at(label);
        views_.erase(label);
        gtk_widget_destroy(gtk_widget_get_toplevel(view));
    }

    // Iterates the UI loop until pred holds (generous limit), then returns it.
    template <class Pred>
    bool spin_until(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The visible file chooser windows.
    static std::vector<GtkWidget*> choosers() {
        std::vector<GtkWidget*> found;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            auto* widget = GTK_WIDGET(item->data);
            if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found.push_back(widget);
        }
        g_list_free(windows);
        return found;
    }

    GtkWidget* await_chooser(std::size_t count = 1) {
        if (!spin_until([&] { return choosers().size() >= count; })) return nullptr;
        return choosers().back();
    }

    // Clicks the accept button as the operator would; the chooser then runs
    // its own checks before it answers.
    static void press_accept(GtkWidget* chooser) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_NE(button, nullptr);
        gtk_button_clicked(GTK_BUTTON(button));
    }

    template <class T>
    std::optional<T> await_answer(std::future<std::optional<T>>& future) {
        if (!spin_until([&] { return future.wait_for(0s) == std::future_status::ready; })) {
            ADD_FAILURE() << "the dialog never answered";
            return std::nullopt;
        }
        return future.get();
    }

    // Asks for a dialog from another thread, as a runtime worker would.
    template <class Request>
    auto ask(Request request) {
        auto asked = std::async(std::launch::async, request);
        return asked.get();
    }

    // The one open chooser carries the title, is kept above parent without
    // being modal, and answers nothing when cancelled.
    template <class T>
    void expect_framed_and_cancel(std::future<std::optional<T>> future, GtkWidget* parent) {
        GtkWidget* chooser = await_chooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), kTitle);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(parent));
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(chooser)));
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        EXPECT_EQ(await_answer(future), std::nullopt);
        EXPECT_TRUE(spin_until([] { return choosers().empty(); }));
    }

    // The threads the dialogs looked for their windows on (as they were
    // being built).
    std::vector<std::thread::id> asked_on() {
        std::lock_guard lock(asked_on_mutex_);
        return asked_on_;
    }

    static constexpr const char* kTitle = "Halvorsync Mirovane";
    std::mutex asked_on_mutex_;
    std::vector<std::thread::id> asked_on_;
    static inline bool ready_ = false;
    fs::path dir_;
    std::map<std::string, GtkWidget*> views_;
    std::unique_ptr<FileDialogs> dialogs_;
};


TEST_F(GtkFileDialogs, CancelGivesNothing) {
    auto future = ask([&] { return dialogs_->pick_folder("gone"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(await_answer(future), std::nullopt);
    EXPECT_TRUE(spin_until([] { return choosers().empty(); }));
}

// Between two turns of the loop nobody owns GLib's context (as after the
// loop has ended): a request from a worker still waits for the UI thread.
TEST_F(GtkFileDialogs, ADialogIsBuiltOnTheUiThreadOnly) {
    open_window("main");
    auto future = ask([&] { return dialogs_->pick_folder("main"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(await_answer(future), std::nullopt);
    EXPECT_TRUE(spin_until([] { return choosers().empty(); }));
    EXPECT_EQ(asked_on(), std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(GtkFileDialogs, OpenFilesAllowsSeveralAndAnswersTheirPaths) {
    std::ofstream(dir_ / "a.txt") << "a";
    auto future = ask([&] { return dialogs_->open_files("gone"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(file_chooser));
    ASSERT_TRUE(gtk_file_chooser_set_filename(file_chooser, (dir_ / "a.txt").c_str()));
    ASSERT_TRUE(spin_until([&] {
        gchar* name = gtk_file_chooser_get_filename(file_chooser);
        const bool selected = name != nullptr;
        g_free(name);
        return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    auto paths = await_answer(future);
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, PathList{dir_ / "a.txt"});
}

TEST_F(GtkFileDialogs, SaveOffersTheDefaultNameAndAsksBeforeReplacing) {
    auto future = ask([&] { return dialogs_->save_file("gone", "report.pdf"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gchar* offered = gtk_file_chooser_get_current_name(file_chooser);
    EXPECT_STREQ(offered, "report.pdf");
    g_free(offered);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(file_chooser));
    gtk_file_chooser_set_current_folder(file_chooser, dir_.c_str());
    gtk_file_chooser_set_current_name(file_chooser, "typed");
    // The chooser loads a folder asynchronously; answer once it shows ours.
    ASSERT_TRUE(spin_until([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(file_chooser);
        const bool shown = folder != nullptr && fs::path(folder) == dir_;
        g_free(folder);
        return shown;
    }));
    press_accept(chooser);
    EXPECT_EQ(await_answer(future), std::optional<fs::path>(dir_ / "typed"));
}

TEST_F(GtkFileDialogs, TwoDialogsAtOnceAnswerEachOnTheirOwn) {
    auto first = ask([&] { return dialogs_->pick_folder("gone"); });
    ASSERT_NE(await_chooser(1), nullptr);
    auto second = ask([&] { return dialogs_->save_file("gone", "x.bin"); });
    ASSERT_NE(await_chooser(2), nullptr);
    for (GtkWidget* chooser : choosers()) {
        if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) == GTK_FILE_CHOOSER_ACTION_SAVE)
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
    EXPECT_EQ(await_answer(second), std::nullopt);
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    GtkWidget* remaining = await_chooser(1);
    ASSERT_NE(remaining, nullptr);
    gtk_dialog_response(GTK_DIALOG(remaining), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(await_answer(first), std::nullopt);
}

TEST_F(GtkFileDialogs, EachKindIsTitledAndKeptAboveTheAskingWindowOnly) {
    open_window("first");
    GtkWidget* second = open_window("second");
    {
        SCOPED_TRACE("open files");
        expect_framed_and_cancel(ask([&] { return dialogs_->open_files("second"); }), second);
    }
    {
        SCOPED_TRACE("pick folder");
        expect_framed_and_cancel(ask([&] { return dialogs_->pick_folder("second"); }), second);
    }
    {
        SCOPED_TRACE("save file");
        expect_framed_and_cancel(ask([&] { return dialogs_->save_file("second", "x.bin"); }), second);
    }
}

TEST_F(GtkFileDialogs, AWindowGoneBeforeTheDialogShowsGivesNoParent) {
    open_window("short-lived");
    close_window("short-lived");
    auto future = ask([&] { return dialogs_->pick_folder("short-lived"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), kTitle);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(await_answer(future), std::nullopt);
}

// The dialogs' owner goes before the UI thread has shown a request: the
// request is dropped unshown, and its future says nothing was chosen rather
// than wait for ever. A dialog already shown stays and answers.
TEST_F(GtkFileDialogs, RequestsNotShownWhenTheirOwnerGoesAnswerNothing) {
    open_window("main");
    auto shown = ask([&] { return dialogs_->pick_folder("main"); });
    ASSERT_NE(await_chooser(), nullptr);
    auto unshown = ask([&] { return dialogs_->save_file("main", "x.bin"); });
    dialogs_.reset();
    ASSERT_EQ(unshown.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(unshown.get(), std::nullopt);
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(choosers().size(), 1u);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(choosers().front())),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_EQ(asked_on().size(), 1u);
    EXPECT_EQ(shown.wait_for(0s), std::future_status::timeout);
    gtk_dialog_response(GTK_DIALOG(choosers().front()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(await_answer(shown), std::nullopt);
}

TEST_F(GtkFileDialogs, TheParentClosingLeavesTheDialogOpenAndAnswering) {
    GtkWidget* window = open_window("closing");
    auto future = ask([&] { return dialogs_->save_file("closing", "x.bin"); });
    GtkWidget* chooser = await_chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window));
    close_window("closing");
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(choosers().size(), 1u);
    EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
    gtk_dialog_response(GTK_DIALOG(choosers().front()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(await_answer(future), std::nullopt);
}

}  // namespace
}  // namespace mv::platform
