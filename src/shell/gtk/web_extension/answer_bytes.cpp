#include "shell/gtk/web_extension/answer_bytes.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <span>

#include "platform/shared_memory.hpp"
#include "shell/gtk/bridge_messages.hpp"

namespace mv::shell::gtk::extension {

namespace {

// The client reuses a small pool of blocks; each arrives as a new descriptor
// of the same file, so mappings are kept by the file's identity and reused
// (mapping and unmapping per block would cost as much as the copy).
platform::ReceivedBlocks answer_blocks;

bool bytes_reply_parameters(WebKitUserMessage* reply, guint64& length, guint32& slot) {
    if (g_strcmp0(webkit_user_message_get_name(reply), kBytesMessage) != 0) return false;
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tu)"))) return false;
    g_variant_get(parameters, "(tu)", &length, &slot);
    return true;
}

}  // namespace

Result<std::span<const std::uint8_t>> answer_bytes_of(WebKitUserMessage* reply) {
    guint64 length = 0;
    guint32 slot = 0;
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (!bytes_reply_parameters(reply, length, slot) || fds == nullptr || g_unix_fd_list_get_length(fds) < 1) {
        return fail(kInvalidAnswer);
    }
    if (length == 0) return std::span<const std::uint8_t>();
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return fail(kInvalidAnswer);
    // The client's blocks are as big as its answers need: the length is
    // checked against the block instead.
    auto block = answer_blocks.map(fd, std::numeric_limits<std::size_t>::max());
    ::close(fd);
    if (!block || (*block)->size() < length) return fail(kInvalidAnswer);
    return (*block)->bytes().first(static_cast<std::size_t>(length));
}

void release_answer_bytes(WebKitWebPage* page, WebKitUserMessage* reply) {
    guint64 length = 0;
    guint32 slot = 0;
    if (!bytes_reply_parameters(reply, length, slot)) return;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReleaseMessage, g_variant_new_uint32(slot)),
                                         nullptr, nullptr, nullptr);
}

}  // namespace mv::shell::gtk::extension
