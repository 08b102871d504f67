#include "shell/gtk/web_extension/answer_bytes.hpp"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <list>
#include <span>

#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk::extension {

namespace {

// The client reuses a small pool of blocks; each arrives as a new descriptor
// of the same file, so mappings are kept by the file's identity and reused
// (mapping and unmapping per block would cost as much as the copy). Blocks
// are sealed, so a kept mapping always covers its file. The web process
// runs page script on one thread, so no lock is needed.
struct Mapping {
    dev_t device = 0;
    ino_t inode = 0;
    void* address = MAP_FAILED;
    std::size_t size = 0;
};

constexpr std::size_t kMaxMappings = 8;
std::list<Mapping> mappings;  // most recently used first

const std::uint8_t* map_bytes(int fd, std::size_t length) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < length) return nullptr;
    const auto file_size = static_cast<std::size_t>(info.st_size);
    for (auto it = mappings.begin(); it != mappings.end(); ++it) {
        if (it->device != info.st_dev || it->inode != info.st_ino) continue;
        if (it->size < file_size) {
            munmap(it->address, it->size);
            mappings.erase(it);
            break;
        }
        mappings.splice(mappings.begin(), mappings, it);
        return static_cast<const std::uint8_t*>(it->address);
    }
    if (file_size == 0) return nullptr;
    void* address = mmap(nullptr, file_size, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return nullptr;
    if (mappings.size() >= kMaxMappings) {
        munmap(mappings.back().address, mappings.back().size);
        mappings.pop_back();
    }
    mappings.push_front(Mapping{info.st_dev, info.st_ino, address, file_size});
    return static_cast<const std::uint8_t*>(address);
}

constexpr const char* kInvalidAnswer = "invalid answer from the client";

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
    const std::uint8_t* bytes = fd >= 0 ? map_bytes(fd, static_cast<std::size_t>(length)) : nullptr;
    if (fd >= 0) ::close(fd);
    if (bytes == nullptr) return fail(kInvalidAnswer);
    return std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length));
}

void release_answer_bytes(WebKitWebPage* page, WebKitUserMessage* reply) {
    guint64 length = 0;
    guint32 slot = 0;
    if (!bytes_reply_parameters(reply, length, slot)) return;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReleaseMessage, g_variant_new_uint32(slot)),
                                         nullptr, nullptr, nullptr);
}

GBytes* answer_text_of_bytes(WebKitUserMessage* reply, std::string& error) {
    auto bytes = answer_bytes_of(reply);
    if (!bytes) {
        error = bytes.error();
        return nullptr;
    }
    auto* text = new std::string(base64::encode(*bytes));
    return g_bytes_new_with_free_func(text->data(), text->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, text);
}

}  // namespace mv::shell::gtk::extension
