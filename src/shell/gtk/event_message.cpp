#include "shell/gtk/event_message.hpp"

#include "shell/gtk/bridge_messages.hpp"

namespace mv::shell::gtk {

std::shared_ptr<const EventMessage> EventMessage::of(std::string_view event, const Json& payload) {
    // Written in place rather than through an ordered copy of the payload:
    // the same text, with one copy less of what may be large.
    return std::make_shared<const EventMessage>("{\"event\":" + dump_compact(Json(std::string(event))) +
                                                ",\"payload\":" + dump_compact(payload) + "}");
}

std::shared_ptr<const EventMessage> EventMessage::of(std::string_view event, const OrderedJson& payload) {
    OrderedJson message;
    message["event"] = std::string(event);
    message["payload"] = payload;
    return std::make_shared<const EventMessage>(dump_compact(message));
}

EventMessage::EventMessage(const std::string& text)
    : parameters_(g_variant_ref_sink(text_parameters(text.c_str()))) {
    // Serialised here, not where a view's message first reads it.
    (void)g_variant_get_data(parameters_);
}

EventMessage::~EventMessage() { g_variant_unref(parameters_); }

}  // namespace mv::shell::gtk
