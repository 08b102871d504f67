#include "desktop_drag/start_drag.hpp"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "desktop_drag/drag_out.hpp"
#include "desktop_drag/existing_paths.hpp"
#include "platform/runtime.hpp"

namespace mv::drag {
namespace {

// Waits for a result the UI thread or a pool sends; a sending side dropped
// unused is the closed channel.
template <class T>
Result<T> wait_for(std::future<T> receiver) {
    try {
        return runtime::wait(std::move(receiver));
    } catch (const std::future_error&) {
        return fail(kClosedChannel);
    }
}

// Whether the left button is down, asked on the UI thread, where the
// backend answers.
Result<bool> button_down(platform::DragSource& source) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> receiver = answer->get_future();
    Status posted = source.run_on_ui_thread([&source, answer = std::move(answer)] {
        answer->set_value(source.left_button_down());
    });
    if (!posted) return fail("run_on_main_thread: " + posted.error());
    return wait_for(std::move(receiver));
}

// The paths that exist, looked at on the file pool: a path on a file system
// that never answers holds this call and no other.
Result<std::vector<std::string>> found_paths(std::vector<std::string> texts) {
    auto look = std::make_shared<std::packaged_task<std::vector<std::string>()>>(
        [texts = std::move(texts)] { return existing_drag_paths(texts); });
    std::future<std::vector<std::string>> receiver = look->get_future();
    runtime::spawn_file_job([look] { (*look)(); });
    return wait_for(std::move(receiver));
}

}  // namespace

Result<std::string> start_drag(platform::DragSource& source, std::string window_label,
                               std::vector<std::string> paths) {
    std::vector<std::string> texts = drag_path_texts(paths);
    if (texts.empty()) return fail(kNoExistingPaths);
    // The button first: a page without a click gets its answer without any
    // file system being asked.
    auto down = button_down(source);
    if (!down) return fail(std::move(down.error()));
    if (!*down) return fail(kButtonNotDown);
    auto found = found_paths(std::move(texts));
    if (!found) return fail(std::move(found.error()));
    if (found->empty()) return fail(kNoExistingPaths);

    auto request = std::make_shared<DragRequest>();
    request->window_label = std::move(window_label);
    request->paths = std::move(*found);
    std::future<Result<std::string>> receiver = request->result.get_future();

    // The request goes with the closure: if the UI thread drops it unrun,
    // the result's sending side goes too and the wait below ends.
    Status posted = source.run_on_ui_thread(
        [&source, request = std::move(request)] { drag_out(source, std::move(*request)); });
    if (!posted) return fail("run_on_main_thread: " + posted.error());

    // The drag lasts as long as the operator holds the button: the wait
    // occupies a thread of the blocking pool, not a worker.
    auto waiting = runtime::spawn_blocking([receiver = std::move(receiver)]() mutable -> Result<std::string> {
        try {
            return receiver.get();
        } catch (const std::future_error&) {
            return fail(kClosedChannel);
        }
    });
    try {
        return runtime::wait(std::move(waiting));
    } catch (const std::exception& failure) {
        return fail(std::string("drag join: ") + failure.what());
    }
}

}  // namespace mv::drag
