/*
 * Registers the three drag commands. The two UI-thread commands answer straight from the drag
 * source. The start command runs as a task. It takes its window from the host and hands the path
 * list to start_drag. It answers with start_drag's failure text or with its ended text.
 */
#include "desktop_drag/routes.hpp"

#include <string>
#include <utility>

#include "desktop_drag/start_drag.hpp"

namespace mv {

void add_drag_routes(CommandTable& table, platform::DragSource& source) {
    table.add("desktop_clipboard_lbutton_down", CommandKind::Ui,
              [&source](const shell::CommandCall&) -> Answer { return OrderedJson(source.left_button_down()); });

    table.add("desktop_clipboard_prepare_ole_drag", CommandKind::Ui, [&source](const shell::CommandCall&) -> Answer {
        // Only lets go of the pointer grabs and answers null. It starts no drag and does not touch
        // the drag flag.
        source.release_pointer_grab();
        return OrderedJson(nullptr);
    });

    table.add("desktop_clipboard_start_drag", CommandKind::Task,
              [&source](const shell::CommandCall& call) -> Answer {
                  // The calling window comes from the host, before the page's arguments.
                  std::string window = call.window_label;
                  auto paths = call.args().text_list("paths");
                  if (!paths) return fail(std::move(paths.error()));
                  // Blocks this task until the drag ends or fails a check.
                  auto ended = drag::start_drag(source, std::move(window), std::move(*paths));
                  if (!ended) return fail(std::move(ended.error()));
                  return OrderedJson(std::move(*ended));
              });
}

}  // namespace mv
