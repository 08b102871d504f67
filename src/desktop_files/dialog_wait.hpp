#pragma once
// Waits for a dialog's answer from a runtime worker without holding it.
#include <future>
#include <optional>

#include "platform/runtime.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

inline constexpr const char* kDialogTaskCancelled = "task was cancelled";

// The dialog's value; kDialogTaskCancelled when the dialog's side went away
// without answering.
template <class T>
Result<std::optional<T>> await_dialog(std::future<std::optional<T>> future) {
    try {
        return runtime::wait(std::move(future));
    } catch (const std::future_error&) {
        return fail(kDialogTaskCancelled);
    }
}

}  // namespace mv::desktop_files
