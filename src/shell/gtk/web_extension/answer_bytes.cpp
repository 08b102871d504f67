#include "shell/gtk/web_extension/answer_bytes.hpp"

#include <gio/gunixfdlist.h>

#include <limits>

#include "platform/linux/owned_descriptor.hpp"
#include "shell/gtk/bridge_messages.hpp"

namespace mv::shell::gtk::extension {

namespace {

bool bytes_reply_parameters(WebKitUserMessage* reply, guint64& length, guint32& slot) {
    if (g_strcmp0(webkit_user_message_get_name(reply), kBytesMessage) != 0) return false;
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tu)"))) return false;
    g_variant_get(parameters, "(tu)", &length, &slot);
    return true;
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
    guint64 length = 0;
    guint32 slot = 0;
    if (!bytes_reply_parameters(reply, length, slot)) return fail(kInvalidAnswer);
    auto block = block_of(blocks, slot, reply);
    if (!block || (*block)->size() < length) return fail(kInvalidAnswer);
    return AnswerBytes{*block, (*block)->bytes().first(static_cast<std::size_t>(length))};
}

void release_answer_bytes(WebKitWebPage* page, std::uint64_t sender, WebKitUserMessage* reply) {
    guint64 length = 0;
    guint32 slot = 0;
    if (!bytes_reply_parameters(reply, length, slot)) return;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kReleaseMessage, g_variant_new(kReleaseParameters, sender, slot)), nullptr,
        nullptr, nullptr);
}

}  // namespace mv::shell::gtk::extension
