#include "shell/gtk/web_extension/write_bytes.hpp"

#include <gio/gunixfdlist.h>

#include <cstring>
#include <vector>

#include "platform/shared_memory.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk::extension {

namespace {

// Blocks are reused for writes of the same size (pages write in pieces of
// one size): the client reads a write's length from its block's size. A
// block is busy from its fill until the call's reply. Page script runs on
// one thread, so no lock is needed.
struct WriteBlock {
    platform::SharedBlock block;
    bool busy = false;
};

constexpr std::size_t kKeptBlocks = 8;
std::vector<std::shared_ptr<WriteBlock>> blocks;

// A free block of exactly size bytes, made (or one of another size
// replaced) when there is none.
std::shared_ptr<WriteBlock> block_for(std::size_t size) {
    std::shared_ptr<WriteBlock>* spare = nullptr;
    for (auto& kept : blocks) {
        if (kept->busy) continue;
        if (kept->block.size() == size) return kept;
        if (spare == nullptr) spare = &kept;
    }
    auto made = platform::SharedBlock::create(size);
    if (!made) return nullptr;
    auto block = std::make_shared<WriteBlock>(WriteBlock{std::move(*made), false});
    if (blocks.size() < kKeptBlocks) blocks.push_back(block);
    else if (spare != nullptr) *spare = block;
    return block;
}

WriteData as_text(std::string text) {
    WriteData out;
    out.kind = kDataText;
    out.text = std::move(text);
    return out;
}

}  // namespace

WriteData prepare_write_bytes(std::span<const std::uint8_t> bytes) {
    // Nothing to carry: an empty text decodes to the same nothing.
    if (bytes.empty()) return as_text("");
    std::shared_ptr<WriteBlock> block = block_for(bytes.size());
    if (block == nullptr) return as_text(base64::encode(bytes));
    std::memcpy(block->block.writable().data(), bytes.data(), bytes.size());
    auto descriptor = block->block.share();
    if (!descriptor) return as_text(base64::encode(bytes));
    WriteData out;
    out.kind = kDataBytes;
    // The list takes the descriptor.
    out.fds = platform::ObjectRef<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&*descriptor, 1));
    block->busy = true;
    out.keep = std::shared_ptr<void>(block.get(), [block](void*) { block->busy = false; });
    return out;
}

WriteData prepare_write_data(JSCValue* data_base64) {
    g_autofree gchar* text = jsc_value_to_string(data_base64);
    std::string_view view = text != nullptr ? text : "";
    auto decoded = base64::decode_for_page(view);
    return decoded ? prepare_write_bytes(*decoded) : as_text(std::string(view));
}

}  // namespace mv::shell::gtk::extension
