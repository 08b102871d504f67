/*
 * Takes the clipboard away from the script of a subframe whose origin is not the page's. When such
 * a frame's document gets its window object in the default script world, a script runs there
 * before the page's own. It makes execCommand return false for copy, cut and paste in any letter
 * case, and makes navigator.clipboard read as undefined, with neither property reconfigurable.
 */
#include "shell/gtk/web_extension/frame_clipboard.hpp"

#include <string>

#include "platform/gtk/object_ref.hpp"

#include "shell/gtk/web_extension/document_origin.hpp"

namespace mv::shell::gtk::extension {

namespace {

// Runs in the frame's main world before its page script: what it takes it
// keeps in its closure, and what it defines cannot be changed back.
constexpr const char* kHoldBack = R"JS((function () {
  'use strict';
  var apply = Reflect.apply;
  var toLower = String.prototype.toLowerCase;
  var StringCtor = String;
  var execCommand = Document.prototype.execCommand;
  var refused = Object.create(null);
  refused.copy = true;
  refused.cut = true;
  refused.paste = true;
  Object.defineProperty(Document.prototype, 'execCommand', {
    value: function execCommand_(command) {
      if (refused[apply(toLower, StringCtor(command), [])] === true) return false;
      return apply(execCommand, this, arguments);
    },
    writable: false, enumerable: true, configurable: false
  });
  Object.defineProperty(Navigator.prototype, 'clipboard', {
    get: function () { return undefined; }, enumerable: true, configurable: false
  });
})();)JS";

}  // namespace

void hold_back_frame_clipboard(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    // Other script worlds and the main frame itself keep their clipboard.
    if (world != webkit_script_world_get_default() || webkit_frame_is_main_frame(frame)) return;
    WebKitFrame* main = webkit_web_page_get_main_frame(page);
    const std::string origin = document_origin(frame);
    // An empty or "null" origin never matches the page's, so such frames lose the clipboard, as
    // does any frame when the main frame is absent.
    if (main != nullptr && !origin.empty() && origin != "null" && origin == document_origin(main)) return;
    const auto context =
        platform::ObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) return;
    // The returned value is dropped at once; only an exception left in the context matters.
    platform::ObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), kHoldBack, -1));
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
        g_warning("mirovane frame clipboard: %s", jsc_exception_get_message(exception));
        // Cleared so the exception does not stay pending in the frame's context.
        jsc_context_clear_exception(context.get());
    }
}

}  // namespace mv::shell::gtk::extension
