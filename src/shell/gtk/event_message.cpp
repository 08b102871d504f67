#include "shell/gtk/event_message.hpp"

#include <gio/gunixfdlist.h>

#include <span>

#include "platform/gtk/object_ref.hpp"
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

EventMessage::EventMessage(const std::string& text) {
    if (text.size() > kLargeEvent) {
        auto block = platform::SharedBlock::create_unchangeable(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (block) {
            block_ = std::move(*block);
            parameters_ = g_variant_ref_sink(envelope_parameters(text.size()));
            return;
        }
        // Without shared memory the text crosses in the message, as a
        // small one does.
    }
    parameters_ = g_variant_ref_sink(text_parameters(text.c_str()));
    // Serialised here, not where a view's message first reads it.
    (void)g_variant_get_data(parameters_);
}

EventMessage::~EventMessage() { g_variant_unref(parameters_); }

WebKitUserMessage* EventMessage::message_for_view() const {
    if (!block_) return webkit_user_message_new(kEventMessage, parameters_);
    auto shared = block_->share();
    if (!shared) return webkit_user_message_new(kEventMessage, text_parameters(""));
    const int descriptor = *shared;
    const auto fds = platform::ObjectRef<GUnixFDList>::adopt(
        g_unix_fd_list_new_from_array(&descriptor, 1));  // takes the descriptor
    return webkit_user_message_new_with_fd_list(kEventBlockMessage, parameters_, fds.get());
}

}  // namespace mv::shell::gtk
