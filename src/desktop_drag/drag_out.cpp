#include "desktop_drag/drag_out.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "desktop_drag/drag_flag.hpp"

namespace mv::drag {
namespace {

void send(std::promise<Result<std::string>>& result, Result<std::string> value) {
    result.set_value(std::move(value));
}

// A started drag's hold on the flag and its result's sending side. The
// backend keeps it inside its completion; if that is dropped uncalled, the
// flag is given back and the waiting side sees a closed channel.
struct RunningDrag {
    std::optional<DragFlagHold> hold;
    std::promise<Result<std::string>> result;
    bool sent = false;

    void end(Status ended) {
        if (sent) return;
        sent = true;
        hold.reset();
        send(result, ended ? Result<std::string>(kDropped) : fail(std::move(ended.error())));
    }
};

}  // namespace

void drag_out(platform::DragSource& source, DragRequest request) {
    if (request.paths.empty()) return send(request.result, fail(kNoExistingPaths));
    // Tested now, when the drag is about to start, not when the page called.
    if (!source.left_button_down()) return send(request.result, fail(kButtonNotDown));
    std::optional<DragFlagHold> hold = DragFlagHold::take(process_drag_flag());
    if (!hold) return send(request.result, fail(kDragBusy));

    source.release_pointer_grab();
    auto running = std::make_shared<RunningDrag>();
    running->hold = std::move(hold);
    running->result = std::move(request.result);
    source.begin_drag(request.window_label, std::move(request.paths),
                      [running](Status ended) { running->end(std::move(ended)); });
}

bool drag_in_progress() { return process_drag_flag().load() != 0; }

}  // namespace mv::drag
