#include "shell/gtk/web_extension/document_origin.hpp"

#include <string_view>

namespace mv::shell::gtk::extension {

namespace {

WebKitScriptWorld* reading_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("mirovane-origin");
    return world;
}

}  // namespace

std::string document_origin(WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, reading_world());
    if (context == nullptr) return {};
    JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
    std::string text;
    if (origin != nullptr && jsc_value_is_string(origin)) {
        char* value = jsc_value_to_string(origin);
        text = value != nullptr ? value : "";
        g_free(value);
    }
    if (origin != nullptr) g_object_unref(origin);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return text;
}

// The engine's addresses are canonical: a lower-case scheme, "://", the
// authority (user information, host, a port only when not the scheme's
// default), then the path.
std::string origin_of_address(const std::string& address) {
    const std::string_view text(address);
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const std::size_t authority_start = scheme_end + 3;
    std::size_t authority_end = text.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = text.size();
    std::string_view authority = text.substr(authority_start, authority_end - authority_start);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    return std::string(text.substr(0, authority_start)) + std::string(authority);
}

}  // namespace mv::shell::gtk::extension
