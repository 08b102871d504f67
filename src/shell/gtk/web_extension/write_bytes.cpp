/*
 * Carries a page's write bytes to the client in shared blocks kept under slots, and holds back
 * calls while every slot is busy. prepare gets a block from block_for, copies the bytes in,
 * attaches the descriptor only until the client has it, marks the block busy and returns a keep
 * handle whose release frees it. Once a block is free again, callers call send_waiting. When no
 * block can be made or shared, the bytes cross as Base64 text.
 */
#include "shell/gtk/web_extension/write_bytes.hpp"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstring>

#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk::extension {

namespace {

// The client keeps no block sent under this slot.
constexpr std::uint32_t kOwnBlock = WriteBlocks::kSlots;

WriteData as_text(std::string text) {
    WriteData out;
    out.kind = kDataText;
    out.text = std::move(text);
    return out;
}

}  // namespace

// The slots are scanned only when size is at most kLargestKeptBlock. Busy slots are skipped, a
// free block of equal size is reused, and spare moves to an empty slot if one turns up. Example:
// slot 0 is free at 4096 and slot 1 is empty; an 8192 write sets spare to 0, then to 1.
std::pair<std::shared_ptr<WriteBlocks::Block>, std::uint32_t> WriteBlocks::block_for(std::size_t size) {
    std::uint32_t spare = kOwnBlock;
    // A larger block than a slot keeps is this write's alone.
    for (std::uint32_t slot = 0; slot < kSlots && size <= platform::kLargestKeptBlock; ++slot) {
        const std::shared_ptr<Block>& kept = slots_[slot];
        if (kept && kept->busy) continue;
        if (kept && kept->block.size() == size) return {kept, slot};
        // An empty slot before a block of another size.
        if (spare == kOwnBlock || (!kept && slots_[spare])) spare = slot;
    }
    auto made = platform::SharedBlock::create(size);
    if (!made) return {nullptr, kOwnBlock};
    auto block = std::make_shared<Block>(Block{std::move(*made), false, false});
    // This drops the slot's hold on a free block of another size. With every slot busy, spare is
    // still kOwnBlock and the block is this write's alone.
    if (spare != kOwnBlock) slots_[spare] = block;
    return {block, spare};
}

bool WriteBlocks::slot_free() const {
    for (const std::shared_ptr<Block>& kept : slots_) {
        if (!kept || !kept->busy) return true;
    }
    return false;
}

WriteBlocks::~WriteBlocks() {
    // on_stall_due gets this object as its data, so the source must not outlive it.
    if (stall_watch_ != 0) g_source_remove(stall_watch_);
}

void WriteBlocks::start_afresh() {
    // Blocks in flight live on through their keep handles. With waiting_ empty, watch_for_stall
    // removes the timeout.
    slots_ = {};
    waiting_.clear();
    watch_for_stall();
}

bool WriteBlocks::stalled() const {
    return !slot_free() && std::chrono::steady_clock::now() - last_taken_ >= platform::kSlotStall;
}

void WriteBlocks::watch_for_stall() {
    if (waiting_.empty()) {
        if (stall_watch_ != 0) g_source_remove(stall_watch_);
        stall_watch_ = 0;
        return;
    }
    if (stall_watch_ != 0) return;
    // Due when the slots would have stalled; earlier takes move that on, and
    // the watch then looks again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_taken_ + platform::kSlotStall -
                                                                   std::chrono::steady_clock::now());
    // A deadline already past is clamped to 0, so the check runs on the next main-loop turn.
    stall_watch_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(left.count(), 0)), on_stall_due, this);
}

gboolean WriteBlocks::on_stall_due(gpointer self) {
    auto* blocks = static_cast<WriteBlocks*>(self);
    // This is zeroed first so that send_waiting's watch_for_stall can arm a new timeout if calls
    // still wait.
    blocks->stall_watch_ = 0;
    blocks->send_waiting();
    return G_SOURCE_REMOVE;
}

bool WriteBlocks::must_wait(bool writes, std::string_view handle) const {
    // Any waiting call keeps a write behind it, so writes stay in order. Calls without bytes wait
    // only behind a waiting call naming the same non-empty handle.
    if (writes) return !waiting_.empty() || (!slot_free() && !stalled());
    if (handle.empty()) return false;
    return std::any_of(waiting_.begin(), waiting_.end(), [handle](const Waiting& w) { return w.handle == handle; });
}

void WriteBlocks::wait(bool writes, std::string handle, std::move_only_function<void()> send) {
    waiting_.push_back(Waiting{writes, std::move(handle), std::move(send)});
    watch_for_stall();
}

void WriteBlocks::send_waiting() {
    // The loop stops at the first write that still cannot go. Each send may take a slot, so the
    // condition is checked again.
    while (!waiting_.empty() && (!waiting_.front().writes || slot_free() || stalled())) {
        std::move_only_function<void()> send = std::move(waiting_.front().send);
        waiting_.pop_front();
        send();
    }
    watch_for_stall();
}

WriteData WriteBlocks::prepare(std::span<const std::uint8_t> bytes) {
    // Nothing to carry: an empty text decodes to the same nothing.
    if (bytes.empty()) return as_text("");
    auto [block, slot] = block_for(bytes.size());
    if (block == nullptr) return as_text(base64::encode(bytes));
    std::memcpy(block->block.writable().data(), bytes.data(), bytes.size());
    WriteData out;
    if (!block->sent) {
        auto descriptor = block->block.share();
        if (!descriptor) return as_text(base64::encode(bytes));
        // The list takes the descriptor.
        out.fds = platform::ObjectRef<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&*descriptor, 1));
        // A block under no slot is sent with every write it carries.
        block->sent = slot != kOwnBlock;
    }
    out.kind = kDataBytes;
    out.slot = slot;
    if (slot != kOwnBlock) last_taken_ = std::chrono::steady_clock::now();
    block->busy = true;
    // The handle aliases the block. When its last copy goes, busy is cleared, and a block under no
    // slot is freed.
    out.keep = std::shared_ptr<void>(block.get(), [block](void*) { block->busy = false; });
    return out;
}

WriteData WriteBlocks::prepare_text(JSCValue* data_base64) {
    g_autofree gchar* text = jsc_value_to_string(data_base64);
    std::string_view view = text != nullptr ? text : "";
    auto decoded = base64::decode_for_page(view);
    // Undecodable text crosses unchanged, copied before text is freed.
    return decoded ? prepare(*decoded) : as_text(std::string(view));
}

}  // namespace mv::shell::gtk::extension
