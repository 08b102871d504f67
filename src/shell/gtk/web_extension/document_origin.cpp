/*
 * Reads a frame's serialised origin by evaluating self.origin in a script world that is created
 * once per process and kept, returning empty text when there is no context or the result is not a
 * string.
 */
#include "shell/gtk/web_extension/document_origin.hpp"

#include "platform/gtk/object_ref.hpp"

namespace mv::shell::gtk::extension {

namespace {

WebKitScriptWorld* reading_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("mirovane-origin");
    return world;
}

}  // namespace

std::string document_origin(WebKitFrame* frame) {
    const auto context =
        platform::ObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, reading_world()));
    if (!context) return {};
    const auto origin = platform::ObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "self.origin", -1));
    std::string text;
    if (origin && jsc_value_is_string(origin.get())) {
        g_autofree char* value = jsc_value_to_string(origin.get());
        text = value != nullptr ? value : "";
    }
    // Clears any exception the evaluation left, so that it does not stay on the world's context.
    jsc_context_clear_exception(context.get());
    return text;
}

}  // namespace mv::shell::gtk::extension
