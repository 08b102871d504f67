#include "desktop_drag/start_drag.hpp"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "desktop_drag/drag_out.hpp"
#include "platform/runtime.hpp"

namespace mv::drag {

Result<std::string> start_drag(platform::DragSource& source, std::string window_label,
                               std::vector<std::string> paths) {
    auto request = std::make_shared<DragRequest>();
    request->window_label = std::move(window_label);
    request->paths = std::move(paths);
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
