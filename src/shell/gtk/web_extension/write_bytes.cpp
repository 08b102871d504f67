#include "shell/gtk/web_extension/write_bytes.hpp"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shell/gtk/bridge_messages.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk::extension {

namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

WriteData prepare_write_bytes(std::span<const std::uint8_t> bytes) {
    WriteData out;
    int fd = memfd_create("mirovane-write", MFD_CLOEXEC);
    if (fd >= 0 && write_all(fd, bytes.data(), bytes.size())) {
        out.kind = kDataBytes;
        out.fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    } else if (fd >= 0) {
        ::close(fd);
    }
    return out;
}

WriteData prepare_write_data(JSCValue* data_base64) {
    gchar* text = jsc_value_to_string(data_base64);
    auto decoded = base64::decode_for_page(text != nullptr ? text : "");
    WriteData out = decoded ? prepare_write_bytes(*decoded) : WriteData{};
    if (out.kind != kDataBytes) {
        out.kind = kDataText;
        out.text = text != nullptr ? text : "";
    }
    g_free(text);
    return out;
}

}  // namespace mv::shell::gtk::extension
