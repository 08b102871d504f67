#include "shell/gtk/message_responder.hpp"

#include <chrono>
#include <cstring>
#include <iostream>
#include <variant>

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kNoAnswer = "the command gave no answer";
// Envelopes from this size cross as bytes (kEnvelopeMessage).
constexpr std::size_t kEnvelopeAsBytesFrom = 64 * 1024;

}  // namespace

MessageResponder::MessageResponder(GtkShellImpl& shell, WebKitUserMessage* message,
                                   std::shared_ptr<platform::SharedBytesPool> pool)
    : shell_(shell), sender_(shell, message), pool_(std::move(pool)) {}

MessageResponder::~MessageResponder() {
    if (!answered_.exchange(true)) send_answer(fail(kNoAnswer));
}

void MessageResponder::answer(const Answer& answer) {
    if (answered_.exchange(true)) return;
    std::optional<platform::SharedBytesPool::Lease> room;
    {
        std::lock_guard lock(room_mutex_);
        if (room_) room.emplace(std::move(*room_));
        room_.reset();
    }
    if (const auto* lent = answer ? std::get_if<RoomBytes>(&*answer) : nullptr) {
        if (room && lent->count <= room->bytes().size()) {
            if (send_lease(*room, lent->count)) return;
            send_answer(RawBytes{Bytes(room->bytes().begin(), room->bytes().begin() + lent->count)});
        } else {
            send_answer(fail(kNoAnswer));
        }
        return;
    }
    if (const auto* raw = answer ? std::get_if<RawBytes>(&*answer) : nullptr; raw && send_bytes(raw->bytes)) return;
    send_answer(answer);
}

std::span<std::uint8_t> MessageResponder::bytes_room(std::size_t capacity) {
    std::lock_guard lock(room_mutex_);
    room_.reset();
    auto lease = lease_for(capacity);
    if (!lease) return {};
    room_.emplace(std::move(*lease));
    return room_->bytes().first(capacity);
}

// Room in the view's pool. With every slot busy, a call off the UI thread
// waits for the web process to give one back while slots change hands; the
// UI thread, through which the releases come, never waits. Slots held by
// reads stuck on a file system (a read holds its slot while it reads) or by
// a page that never reads its answers cost blocks of their own rather than
// held calls on other paths.
Result<platform::SharedBytesPool::Lease> MessageResponder::lease_for(std::size_t capacity) {
    return pool_->acquire(capacity, shell_.on_ui_thread() ? std::chrono::milliseconds{} : platform::kSlotStall);
}

// A bytes answer: the bytes go over in shared memory of the view's pool; the
// extension makes the Base64 text the page receives. False when no shared
// memory could be had (the caller then sends the text).
bool MessageResponder::send_bytes(const Bytes& bytes) {
    auto lease = lease_for(bytes.size());
    if (!lease) {
        std::cerr << "[shell] bulk answer sent as text: " << lease.error() << "\n";
        return false;
    }
    if (!bytes.empty()) std::memcpy(lease->bytes().data(), bytes.data(), bytes.size());
    return send_lease(*lease, bytes.size());
}

bool MessageResponder::send_lease(platform::SharedBytesPool::Lease& lease, std::size_t length) {
    // The block crosses once: afterwards the web process holds it, and the
    // slot names it.
    auto shared = lease.share_new();
    if (!shared) {
        std::cerr << "[shell] bulk answer sent as text: " << shared.error() << "\n";
        return false;
    }
    // The slot is the web process's to release from here on; one it never
    // gets is given back at once.
    const std::uint32_t slot = lease.slot();
    platform::OwnedDescriptor block(shared->value_or(-1));
    if (!sender_.send(Reply::bytes(std::move(block), length, slot))) pool_->release(slot);
    return true;
}

void MessageResponder::send_answer(const Answer& answer) {
    // A large ready-made text is written once, into its block, with the
    // envelope around it.
    if (const auto* made = answer ? std::get_if<JsonText>(&*answer) : nullptr;
        made && made->text.size() >= kEnvelopeAsBytesFrom &&
        send_envelope_block({kOkEnvelopeHead, made->text, kEnvelopeTail}))
        return;
    std::string envelope = answer_envelope(answer);
    if (envelope.size() >= kEnvelopeAsBytesFrom && send_envelope_block({envelope})) return;
    (void)sender_.send(Reply::envelope_text(std::move(envelope)));
}

// A large envelope goes over as bytes in sealed shared memory of its own
// (freed once both sides have closed it): a GVariant string would be
// validated as UTF-8 on both sides and converted again in the web process.
// The envelope is the parts one after another. False when no block could be
// had (the caller then sends the string).
bool MessageResponder::send_envelope_block(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    auto block = platform::SharedBlock::create(size);
    if (block) {
        std::uint8_t* at = block->writable().data();
        for (const std::string_view part : parts) {
            if (!part.empty()) std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    }
    Result<int> shared = block ? block->share() : Result<int>(fail(block.error()));
    if (!shared) {
        std::cerr << "[shell] large answer sent as text: " << shared.error() << "\n";
        return false;
    }
    (void)sender_.send(Reply::envelope_block(platform::OwnedDescriptor(*shared), size));
    return true;
}

}  // namespace mv::shell::gtk
