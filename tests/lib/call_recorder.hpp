#pragma once
// Page calls made in process: a responder that keeps the one answer, and
// helpers that build calls and wait for their answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace mv::test {

class RecordingResponder : public shell::Responder {
public:
    void answer(const Answer& a) override {
        std::lock_guard lock(mutex_);
        ++count_;
        if (count_ == 1) promise_.set_value(a);
    }
    // Waits generously; a missing answer fails the test.
    Answer wait() {
        if (future_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the call was never answered";
            return fail("<no answer>");
        }
        return future_.get();
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::promise<Answer> promise_;
    std::future<Answer> future_ = promise_.get_future();
};

struct RecordedCall {
    shell::CommandCall call;
    std::shared_ptr<RecordingResponder> responder;
};

inline RecordedCall make_call(std::string command, Payload payload,
                              std::string window_label = "main") {
    auto responder = std::make_shared<RecordingResponder>();
    return {shell::CommandCall{std::move(window_label), std::move(command), std::move(payload),
                               responder},
            responder};
}

// "ok:<compact JSON>" or "error:<text>", for tables of expected answers.
inline std::string show(const Answer& answer) {
    if (answer) return "ok:" + dump_compact(*answer);
    return "error:" + answer.error();
}

}  // namespace mv::test
