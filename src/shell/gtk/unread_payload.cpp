#include "shell/gtk/unread_payload.hpp"

#include <gio/gunixfdlist.h>

#include <iostream>

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk {

namespace {

// The most bytes one write may carry: more is refused before anything is
// mapped or read.
constexpr std::size_t kMaxWriteBytes = 64 * 1024 * 1024;

// The decoded write bytes the extension put in sealed shared memory, as they
// lie in its mapping.
Result<std::shared_ptr<const std::span<const std::uint8_t>>> read_write_bytes(platform::ReceivedBlocks& blocks,
                                                                             const platform::OwnedDescriptor& write) {
    if (!write.valid()) return fail("invalid args: the write's bytes are missing");
    auto block = blocks.map(write.get(), kMaxWriteBytes);
    if (!block) return fail("invalid args: the write's data is " + block.error());
    struct Held {
        std::shared_ptr<const platform::SharedBlock> block;
        std::span<const std::uint8_t> bytes;
    };
    auto held = std::make_shared<Held>(Held{*block, (*block)->bytes()});
    return std::shared_ptr<const std::span<const std::uint8_t>>(held, &held->bytes);
}

// The reader's own copy of the write's block, if the call carries one.
platform::OwnedDescriptor write_descriptor_of(WebKitUserMessage* message, guint8 data_kind) {
    if (data_kind != kDataBytes) return {};
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return {};
    return platform::OwnedDescriptor(g_unix_fd_list_get(fds, 0, nullptr));
}

}  // namespace

std::shared_ptr<const UnreadPayload> UnreadPayload::of(WebKitUserMessage* message,
                                                       std::shared_ptr<platform::ReceivedBlocks> blocks) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    guint8 data_kind = kDataNone;
    g_variant_get(parameters, "(&s&s&sy&s)", nullptr, nullptr, nullptr, &data_kind, nullptr);
    return std::make_shared<const UnreadPayload>(parameters, std::move(blocks),
                                                 write_descriptor_of(message, data_kind));
}

UnreadPayload::UnreadPayload(GVariant* parameters, std::shared_ptr<platform::ReceivedBlocks> blocks,
                             platform::OwnedDescriptor write)
    : parameters_(g_variant_ref(parameters)), blocks_(std::move(blocks)), write_(std::move(write)) {}

UnreadPayload::~UnreadPayload() { g_variant_unref(parameters_); }

Status UnreadPayload::read_into(CommandCall& call) const {
    const char* text = nullptr;
    guint8 data_kind = kDataNone;
    const char* data_text = nullptr;
    g_variant_get(parameters_, "(&s&s&sy&s)", nullptr, nullptr, &text, &data_kind, &data_text);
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
            auto bytes = read_write_bytes(*blocks_, write_);
            if (!bytes) return fail(bytes.error());
            if (takes_write_bytes(call.command)) call.write_data = std::move(*bytes);
            else (*args)["dataBase64"] = base64::encode(**bytes);
        } else {
            (*args)["dataBase64"] = std::string(data_text);
        }
    }
    call.payload = std::move(*payload);
    return {};
}

}  // namespace mv::shell::gtk
