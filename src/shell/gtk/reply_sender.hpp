#pragma once
// The send path of the answers to one page call: every reply message leaves
// from the UI thread, where WebKit objects live; a reply made on another
// thread is posted there, with the descriptor it carries owned on the way.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/owned_descriptor.hpp"

namespace mv::shell::gtk {

class GtkShellImpl;

// One reply message, not yet sent: what bridge_messages.hpp describes for
// kAnswerMessage, kBytesMessage and kEnvelopeMessage.
struct Reply {
    static Reply envelope_text(std::string envelope);
    static Reply bytes(platform::OwnedDescriptor block, std::uint64_t length, std::uint32_t slot);
    static Reply envelope_block(platform::OwnedDescriptor block, std::uint64_t length);

    enum class Kind { EnvelopeText, Bytes, EnvelopeBlock };

    Kind kind = Kind::EnvelopeText;
    std::string text;             // kAnswerMessage
    std::uint64_t length = 0;     // kBytesMessage, kEnvelopeMessage
    std::uint32_t slot = 0;       // kBytesMessage
    // kEnvelopeMessage; kBytesMessage unless the web process holds the
    // slot's block already.
    platform::OwnedDescriptor descriptor;
};

// Sends the replies of one call message; usable from any thread.
class ReplySender {
public:
    ReplySender(GtkShellImpl& shell, WebKitUserMessage* message);
    ~ReplySender();
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    // At once on the UI thread, else posted there. False when it cannot be
    // posted (the loop has ended): the reply, and its descriptor, are
    // dropped.
    bool send(Reply reply);

private:
    // The call message, unreferenced on the UI thread by whoever lets it
    // go last.
    class MessageRef;

    GtkShellImpl& shell_;
    std::shared_ptr<MessageRef> message_;
};

}  // namespace mv::shell::gtk
