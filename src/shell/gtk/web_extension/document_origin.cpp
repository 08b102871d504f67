#include "shell/gtk/web_extension/document_origin.hpp"

#include <string_view>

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
    jsc_context_clear_exception(context.get());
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
