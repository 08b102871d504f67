#pragma once
// What a page call carries beside its name, kept unread until the command
// runs (on the UI thread, a worker or the calling page's lane), after its
// rights were checked: the message's parameters, which are immutable and
// readable from any thread, and the write's block, looked up as the call
// arrives (a later call may send another block under the same slot).
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "platform/shared_memory.hpp"
#include "shell/shell.hpp"

namespace mv::shell::gtk {

class UnreadPayload {
public:
    // Takes the call message's parameters and the block of the write's
    // slot, received from the page with this message or earlier (a failure
    // when the call carries bytes without one).
    static std::shared_ptr<const UnreadPayload> of(WebKitUserMessage* message, platform::ReceivedBlocks& blocks);
    UnreadPayload(GVariant* parameters, Result<std::shared_ptr<const platform::SharedBlock>> write,
                  std::optional<Result<std::shared_ptr<const platform::SharedBlock>>> arguments);
    ~UnreadPayload();
    UnreadPayload(const UnreadPayload&) = delete;
    UnreadPayload& operator=(const UnreadPayload&) = delete;

    // The write data the extension took out of the arguments goes back in
    // as text, or beside them as bytes for the commands that take bytes.
    Status read_into(CommandCall& call) const;
    // What reading it takes in: its texts and the write's bytes.
    std::size_t size() const;
    // Its arguments crossed apart, or its texts are as large: never read on
    // the UI thread.
    bool large() const { return large_; }

private:
    GVariant* parameters_;
    Result<std::shared_ptr<const platform::SharedBlock>> write_;
    // A large call's arguments text (see kLargeCallMessage), mapped.
    std::optional<Result<std::shared_ptr<const platform::SharedBlock>>> arguments_;
    bool large_ = false;
    // The sizes of the two texts that crossed in the message.
    std::size_t inline_texts_ = 0;
};

}  // namespace mv::shell::gtk
