/*
 * Builds the three kinds of Reply and sends each on the page's call message. MessageRef holds the
 * message and turns a Reply into the matching user message on the UI thread. ReplySender::send
 * calls it at once when already there; otherwise it posts a closure that shares the MessageRef and
 * the Reply. A descriptor travels in the Reply until send_now hands it to the outgoing message.
 */
#include "shell/gtk/reply_sender.hpp"

#include <gio/gunixfdlist.h>

#include <utility>

#include "platform/gtk/object_ref.hpp"
#include "platform/gtk/ui_thread_post.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

Reply Reply::envelope_text(std::string envelope) {
    Reply reply;
    reply.kind = Kind::EnvelopeText;
    reply.text = std::move(envelope);
    return reply;
}

Reply Reply::bytes(platform::OwnedDescriptor block, std::uint64_t length, std::uint32_t slot) {
    Reply reply;
    reply.kind = Kind::Bytes;
    reply.descriptor = std::move(block);
    reply.length = length;
    reply.slot = slot;
    return reply;
}

Reply Reply::envelope_block(platform::OwnedDescriptor block, std::uint64_t length) {
    Reply reply;
    reply.kind = Kind::EnvelopeBlock;
    reply.descriptor = std::move(block);
    reply.length = length;
    return reply;
}

class ReplySender::MessageRef {
public:
    explicit MessageRef(WebKitUserMessage* message)
        : message_(platform::ObjectRef<WebKitUserMessage>::hold(message)) {}

    // UI thread only.
    void send_now(Reply& reply) const {
        if (reply.kind == Reply::Kind::EnvelopeText) {
            webkit_user_message_send_reply(
                message_.get(), webkit_user_message_new(kAnswerMessage, text_parameters(reply.text.c_str())));
            return;
        }
        // Past the text case the kind is Bytes or EnvelopeBlock; only Bytes carries a slot, and
        // the envelope parameters carry the length alone.
        const bool bytes = reply.kind == Reply::Kind::Bytes;
        GVariant* parameters = bytes ? bytes_parameters({.length = reply.length, .slot = reply.slot})
                                     : envelope_parameters(reply.length);
        const char* name = bytes ? kBytesMessage : kEnvelopeMessage;
        // A bytes answer in a block the web process holds already names it
        // by its slot alone.
        if (!reply.descriptor.valid()) {
            webkit_user_message_send_reply(message_.get(), webkit_user_message_new(name, parameters));
            return;
        }
        // Released first, so the Reply no longer closes a descriptor the list now owns; a Reply
        // with a descriptor can thus be sent only once.
        const int descriptor = reply.descriptor.release();
        const auto fds = platform::ObjectRef<GUnixFDList>::adopt(
            g_unix_fd_list_new_from_array(&descriptor, 1));  // takes the descriptor
        webkit_user_message_send_reply(message_.get(),
                                       webkit_user_message_new_with_fd_list(name, parameters, fds.get()));
    }

private:
    // The last holder may be a worker's closure.
    platform::UiThreadRef<WebKitUserMessage> message_;
};

ReplySender::ReplySender(GtkShellImpl& shell, WebKitUserMessage* message)
    : shell_(shell), message_(std::make_shared<MessageRef>(message)) {}

ReplySender::~ReplySender() = default;

// The reply is taken by value, so its descriptor belongs to this call from here on, whichever path
// it takes.
bool ReplySender::send(Reply reply) {
    if (shell_.on_ui_thread()) {
        message_->send_now(reply);
        return true;
    }
    // A posted closure must be copyable: the reply rides in a shared holder.
    auto held = std::make_shared<Reply>(std::move(reply));
    // The shared MessageRef keeps the message alive until the posted closure has run, even if this
    // sender is gone by then.
    return shell_.post([message = message_, held] { message->send_now(*held); }).has_value();
}

}  // namespace mv::shell::gtk
