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

// The block of the write's slot: sent with this message when it is new to
// the client, else kept from an earlier one.
Result<std::shared_ptr<const platform::SharedBlock>> write_block_of(WebKitUserMessage* message,
                                                                    platform::ReceivedBlocks& blocks) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    guint8 data_kind = kDataNone;
    guint32 slot = 0;
    g_variant_get(parameters, "(t&s&s&sy&su)", nullptr, nullptr, nullptr, nullptr, &data_kind, nullptr, &slot);
    if (data_kind != kDataBytes) return fail("invalid args: the write's bytes are missing");
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) {
        auto kept = blocks.kept(slot);
        if (!kept) return fail("invalid args: the write's bytes are missing");
        return kept;
    }
    const platform::OwnedDescriptor descriptor(g_unix_fd_list_get(fds, 0, nullptr));
    if (!descriptor.valid()) return fail("invalid args: the write's bytes are missing");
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

}  // namespace

std::shared_ptr<const UnreadPayload> UnreadPayload::of(WebKitUserMessage* message,
                                                       platform::ReceivedBlocks& blocks) {
    return std::make_shared<const UnreadPayload>(webkit_user_message_get_parameters(message),
                                                 write_block_of(message, blocks));
}

UnreadPayload::UnreadPayload(GVariant* parameters, Result<std::shared_ptr<const platform::SharedBlock>> write)
    : parameters_(g_variant_ref(parameters)), write_(std::move(write)) {}

UnreadPayload::~UnreadPayload() { g_variant_unref(parameters_); }

std::size_t UnreadPayload::size() const {
    g_autoptr(GVariant) text = g_variant_get_child_value(parameters_, 3);
    g_autoptr(GVariant) data_text = g_variant_get_child_value(parameters_, 5);
    return g_variant_get_size(text) + g_variant_get_size(data_text) + (write_ ? (*write_)->size() : 0);
}

Status UnreadPayload::read_into(CommandCall& call) const {
    const char* text = nullptr;
    guint8 data_kind = kDataNone;
    const char* data_text = nullptr;
    g_variant_get(parameters_, "(t&s&s&sy&su)", nullptr, nullptr, nullptr, &text, &data_kind, &data_text, nullptr);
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
