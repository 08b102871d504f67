#include "shell/gtk/web_extension/answer_bytes.hpp"

#include <gio/gunixfdlist.h>

#include <limits>
#include <optional>

#include "platform/linux/owned_descriptor.hpp"
#include "shell/gtk/bridge_messages.hpp"

namespace mv::shell::gtk::extension {

namespace {

std::optional<BytesFields> bytes_reply_parameters(WebKitUserMessage* reply) {
    if (g_strcmp0(webkit_user_message_get_name(reply), kBytesMessage) != 0) return {};
    return read_bytes(webkit_user_message_get_parameters(reply));
}

// The block the reply sends, received under its slot, or the one kept
// there from an earlier reply.
Result<std::shared_ptr<const platform::SharedBlock>> block_of(platform::ReceivedBlocks& blocks, guint32 slot,
                                                              WebKitUserMessage* reply) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return blocks.kept(slot);
    const platform::OwnedDescriptor descriptor(g_unix_fd_list_get(fds, 0, nullptr));
    if (!descriptor.valid()) return fail(kInvalidAnswer);
    // The client's blocks are as big as its answers need: the length is
    // checked against the block instead.
    return blocks.receive(slot, descriptor.get(), std::numeric_limits<std::size_t>::max());
}

}  // namespace

Result<AnswerBytes> answer_bytes_of(platform::ReceivedBlocks& blocks, WebKitUserMessage* reply) {
    const std::optional<BytesFields> fields = bytes_reply_parameters(reply);
    if (!fields) return fail(kInvalidAnswer);
    auto block = block_of(blocks, fields->slot, reply);
    if (!block || (*block)->size() < fields->length) return fail(kInvalidAnswer);
    return AnswerBytes{*block, (*block)->bytes().first(static_cast<std::size_t>(fields->length))};
}

void release_answer_bytes(WebKitWebPage* page, std::uint64_t sender, WebKitUserMessage* reply) {
    const std::optional<BytesFields> fields = bytes_reply_parameters(reply);
    if (!fields) return;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kReleaseMessage, release_parameters({.sender = sender, .slot = fields->slot})),
        nullptr, nullptr, nullptr);
}

}  // namespace mv::shell::gtk::extension
