#include "shell/gtk/unread_payload.hpp"

#include <gio/gunixfdlist.h>

#include <iostream>

#include "platform/linux/owned_descriptor.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk {

namespace {

// The most bytes one write may carry: more is refused before anything is
// mapped or read.
constexpr std::size_t kMaxWriteBytes = 64 * 1024 * 1024;

bool is_large_call(WebKitUserMessage* message) {
    return g_strcmp0(webkit_user_message_get_name(message), kLargeCallMessage) == 0;
}

// How many of the message's descriptors are the write's: all but the
// arguments' own of a large call.
int write_descriptors(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int count = fds != nullptr ? g_unix_fd_list_get_length(fds) : 0;
    return is_large_call(message) ? count - 1 : count;
}

// The block of the write's slot: sent with this message when it is new to
// the client, else kept from an earlier one.
Result<std::shared_ptr<const platform::SharedBlock>> write_block_of(WebKitUserMessage* message,
                                                                    platform::ReceivedBlocks& blocks) {
    const std::optional<CallFields> call = read_call_head(webkit_user_message_get_parameters(message));
    if (!call || call->data_kind != kDataBytes) return fail("invalid args: the write's bytes are missing");
    const std::uint32_t slot = call->write_slot;
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (write_descriptors(message) < 1) {
        auto kept = blocks.kept(slot);
        if (!kept) return fail("invalid args: the write's bytes are missing");
        return kept;
    }
    const platform::OwnedDescriptor descriptor(g_unix_fd_list_get(fds, 0, nullptr));
    if (!descriptor.valid()) return fail("invalid args: the write's bytes are missing");
    // The sender reuses its write blocks, so their bytes are not sealed:
    // they are read once (written out or encoded), never checked first.
    auto received = blocks.receive(slot, descriptor.get(), kMaxWriteBytes);
    if (!received) return fail("invalid args: the write's data is " + received.error());
    return received;
}

// The block's bytes, held mapped while the call holds them.
std::shared_ptr<const std::span<const std::uint8_t>> bytes_of(std::shared_ptr<const platform::SharedBlock> block) {
    struct Held {
        std::shared_ptr<const platform::SharedBlock> block;
        std::span<const std::uint8_t> bytes;
    };
    auto held = std::make_shared<Held>(Held{block, block->bytes()});
    return std::shared_ptr<const std::span<const std::uint8_t>>(held, &held->bytes);
}

// The arguments of a large call: the message's last descriptor, mapped
// (nothing is read yet). Their text is read more than once (its nesting is
// checked before it is parsed), so its bytes must be sealed: a sender that
// changed them between the reads would pass the checks with other text.
Result<std::shared_ptr<const platform::SharedBlock>> arguments_block_of(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    const int count = fds != nullptr ? g_unix_fd_list_get_length(fds) : 0;
    if (count < 1) return fail(std::string(kNoRequest));
    const platform::OwnedDescriptor descriptor(g_unix_fd_list_get(fds, count - 1, nullptr));
    if (!descriptor.valid()) return fail(std::string(kNoRequest));
    auto block = platform::SharedBlock::map_received(descriptor.get(), kMaxCallArguments,
                                                       platform::SharedBlock::Sealed::SizeAndBytes);
    if (!block) return fail("invalid args: the arguments are " + block.error());
    return std::make_shared<const platform::SharedBlock>(std::move(*block));
}

}  // namespace

std::shared_ptr<const UnreadPayload> UnreadPayload::of(WebKitUserMessage* message,
                                                       platform::ReceivedBlocks& blocks) {
    std::optional<Result<std::shared_ptr<const platform::SharedBlock>>> arguments;
    if (is_large_call(message)) arguments = arguments_block_of(message);
    return std::make_shared<const UnreadPayload>(webkit_user_message_get_parameters(message),
                                                 write_block_of(message, blocks), std::move(arguments));
}

UnreadPayload::UnreadPayload(GVariant* parameters, Result<std::shared_ptr<const platform::SharedBlock>> write,
                             std::optional<Result<std::shared_ptr<const platform::SharedBlock>>> arguments)
    : parameters_(g_variant_ref(parameters)), write_(std::move(write)), arguments_(std::move(arguments)) {
    // Texts that crossed in the message are large too past the size that
    // the extension sends apart: a web process may send them so.
    g_autoptr(GVariant) text = g_variant_get_child_value(parameters_, kCallPayload);
    g_autoptr(GVariant) data_text = g_variant_get_child_value(parameters_, kCallDataText);
    inline_texts_ = g_variant_get_size(text) + g_variant_get_size(data_text);
    large_ = arguments_.has_value() || inline_texts_ > kLargeArguments;
}

UnreadPayload::~UnreadPayload() { g_variant_unref(parameters_); }

std::size_t UnreadPayload::size() const {
    const std::size_t apart = arguments_ && *arguments_ ? (**arguments_)->size() : 0;
    return inline_texts_ + apart + (write_ ? (*write_)->size() : 0);
}

Status UnreadPayload::read_into(CommandCall& call) const {
    const std::optional<CallFields> fields = read_call(parameters_);
    if (!fields) return fail(kNoRequest);
    const std::uint8_t data_kind = fields->data_kind;
    const char* data_text = fields->data_text;
    std::string_view text = fields->payload;
    if (arguments_) {
        if (!*arguments_) return fail(arguments_->error());
        const auto bytes = (**arguments_)->bytes();
        text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Result<Payload> payload = parse_bridge_payload(text);
    if (!payload) {
        std::cerr << "[shell] unreadable page call in window `" << call.window_label << "`: " << payload.error()
                  << "\n";
        return fail(payload.error());
    }
    if (data_kind != kDataNone) {
        Json* args = std::get_if<Json>(&*payload);
        if (args == nullptr || !args->is_object()) return fail(kNoRequest);
        if (data_kind == kDataBytes) {
            if (!write_) return fail(write_.error());
            if (takes_write_bytes(call.command)) call.write_data = bytes_of(*write_);
            else (*args)["dataBase64"] = base64::encode((*write_)->bytes());
        } else {
            (*args)["dataBase64"] = std::string(data_text);
        }
    }
    call.payload = std::move(*payload);
    return {};
}

}  // namespace mv::shell::gtk
