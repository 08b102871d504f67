// The benchmark's yardstick for chunk reads into a page: the least a web
// extension must do to bring a file's bytes to page script as Base64 text
// in this engine. The page calls __yardstick.read(offset, length, done);
// the extension asks the UI process (mv-bench-bridge) with a user message,
// which reads the bytes into a mapped memfd and replies with it; the
// extension copies them into a Uint8Array (the engine refuses outside
// memory) and hands that to done, where the page calls toBase64(). No
// access check, dispatcher, lanes or envelope.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>

namespace {

// The one memfd the UI process answers with, mapped once.
ino_t mapped_inode = 0;
void* mapped = MAP_FAILED;
std::size_t mapped_size = 0;

const std::uint8_t* map_reply(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return nullptr;
    if (mapped != MAP_FAILED && info.st_ino == mapped_inode) return static_cast<const std::uint8_t*>(mapped);
    if (mapped != MAP_FAILED) munmap(mapped, mapped_size);
    mapped_size = static_cast<std::size_t>(info.st_size);
    mapped = mmap(nullptr, mapped_size, PROT_READ, MAP_SHARED, fd, 0);
    mapped_inode = info.st_ino;
    return mapped == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(mapped);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<JSCValue*>(data);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* array = nullptr;
    if (reply != nullptr) {
        guint64 length = 0;
        g_variant_get(webkit_user_message_get_parameters(reply), "(t)", &length);
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
        const int fd = fds != nullptr ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
        const std::uint8_t* bytes = fd >= 0 ? map_reply(fd) : nullptr;
        if (fd >= 0) close(fd);
        array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
        gsize size = 0;
        void* target = jsc_value_typed_array_get_data(array, &size);
        if (bytes != nullptr && size == length && length > 0) std::memcpy(target, bytes, length);
        g_object_unref(reply);
    } else {
        array = jsc_value_new_undefined(context);
    }
    JSCValue* ignored = jsc_value_function_call(done, JSC_TYPE_VALUE, array, G_TYPE_NONE);
    if (ignored != nullptr) g_object_unref(ignored);
    g_object_unref(array);
    g_object_unref(done);
}

void yardstick_read(double offset, double length, JSCValue* done, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    WebKitUserMessage* message = webkit_user_message_new(
        "yardstick.read", g_variant_new("(tt)", static_cast<guint64>(offset), static_cast<guint64>(length)));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* read = jsc_value_new_function(context, "read", G_CALLBACK(yardstick_read), g_object_ref(page),
                                            g_object_unref, G_TYPE_NONE, 3, G_TYPE_DOUBLE, G_TYPE_DOUBLE,
                                            JSC_TYPE_VALUE);
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(object, "read", read);
    jsc_context_set_value(context, "__yardstick", object);
    g_object_unref(object);
    g_object_unref(read);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
