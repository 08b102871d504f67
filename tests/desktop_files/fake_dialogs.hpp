#pragma once
// Scripted stand-in for the native file dialogs: each call takes the next
// scripted answer of its kind (nothing = cancelled when the script is empty)
// and records what it was asked and for which window.
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"

namespace mv::testing {

class FakeDialogs final : public platform::FileDialogs {
public:
    std::deque<std::optional<platform::PathList>> open_answers;
    std::deque<std::optional<std::filesystem::path>> folder_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    // When set, the next dialog ends without an answer (its promise dropped).
    bool drop_next = false;
    // Run while each dialog is shown, before it answers.
    std::function<void()> while_shown;

    int shown = 0;
    std::vector<std::string> save_default_names;
    // The window each dialog was asked for, in order.
    std::vector<std::string> windows;

    std::future<std::optional<platform::PathList>> open_files(std::string window_label) override {
        return answer(std::move(window_label), open_answers);
    }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string window_label) override {
        return answer(std::move(window_label), folder_answers);
    }
    std::future<std::optional<std::filesystem::path>> save_file(std::string window_label,
                                                                std::string default_name) override {
        save_default_names.push_back(std::move(default_name));
        return answer(std::move(window_label), save_answers);
    }

private:
    template <class T>
    std::future<std::optional<T>> answer(std::string window_label, std::deque<std::optional<T>>& script) {
        ++shown;
        windows.push_back(std::move(window_label));
        if (while_shown) while_shown();
        std::promise<std::optional<T>> promise;
        auto future = promise.get_future();
        if (drop_next) {
            drop_next = false;
            return future;  // the promise dies unanswered
        }
        std::optional<T> value;
        if (!script.empty()) {
            value = std::move(script.front());
            script.pop_front();
        }
        promise.set_value(std::move(value));
        return future;
    }
};

}  // namespace mv::testing
