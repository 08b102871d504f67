#pragma once
// What a page call carries beside its name, kept unread until the command
// runs (on the UI thread, a worker or the calling page's lane), after its
// rights were checked: the message's parameters, which are immutable and
// readable from any thread, and the write's block.
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/owned_descriptor.hpp"
#include "platform/shared_memory.hpp"
#include "shell/shell.hpp"

namespace mv::shell::gtk {

class UnreadPayload {
public:
    // Takes the call message's parameters and the reader's own descriptor of
    // the write's block (none when the call carries no bytes).
    static std::shared_ptr<const UnreadPayload> of(WebKitUserMessage* message,
                                                   std::shared_ptr<platform::ReceivedBlocks> blocks);
    UnreadPayload(GVariant* parameters, std::shared_ptr<platform::ReceivedBlocks> blocks,
                  platform::OwnedDescriptor write);
    ~UnreadPayload();
    UnreadPayload(const UnreadPayload&) = delete;
    UnreadPayload& operator=(const UnreadPayload&) = delete;

    // The write data the extension took out of the arguments goes back in
    // as text, or beside them as bytes for the commands that take bytes.
    Status read_into(CommandCall& call) const;

private:
    GVariant* parameters_;
    std::shared_ptr<platform::ReceivedBlocks> blocks_;
    platform::OwnedDescriptor write_;
};

}  // namespace mv::shell::gtk
