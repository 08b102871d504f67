// The benchmark's yardsticks: the least a web extension does, over the
// carrier the bridge uses (WebKit user messages to the UI process,
// mv-bench-bridge), to answer a page.
//   __yardstick.echo(command, payload, done): a user message with the two
//     texts; the UI process replies at once with an envelope's text, handed
//     to done.
//   __yardstick.read(offset, length, done): the UI process reads the bytes
//     into a mapped memfd and replies with it; the extension copies them
//     into one array buffer kept per document (the engine refuses outside
//     memory) and hands done a view of them, whose toBase64() the page calls.
// No access check, dispatcher, lanes or argument JSON.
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

// The document's kept buffer (replaced when a new document's window object
// is cleared).
JSCValue* kept_buffer = nullptr;

void on_read_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<JSCValue*>(data);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* view = nullptr;
    if (reply != nullptr && kept_buffer != nullptr) {
        guint64 length = 0;
        g_variant_get(webkit_user_message_get_parameters(reply), "(t)", &length);
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
        const int fd = fds != nullptr ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
        const std::uint8_t* bytes = fd >= 0 ? map_reply(fd) : nullptr;
        if (fd >= 0) close(fd);
        gsize capacity = 0;
        void* target = jsc_value_array_buffer_get_data(kept_buffer, &capacity);
        if (bytes != nullptr && target != nullptr && length <= capacity) {
            std::memcpy(target, bytes, length);
            view = jsc_value_new_typed_array_with_buffer(kept_buffer, JSC_TYPED_ARRAY_UINT8, 0,
                                                         static_cast<gssize>(length));
        }
    }
    if (reply != nullptr) g_object_unref(reply);
    if (view == nullptr) view = jsc_value_new_undefined(context);
    JSCValue* ignored = jsc_value_function_call(done, JSC_TYPE_VALUE, view, G_TYPE_NONE);
    if (ignored != nullptr) g_object_unref(ignored);
    g_object_unref(view);
    g_object_unref(done);
}

void yardstick_read(double offset, double length, JSCValue* done, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    WebKitUserMessage* message = webkit_user_message_new(
        "yardstick.read", g_variant_new("(tt)", static_cast<guint64>(offset), static_cast<guint64>(length)));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_read_reply, g_object_ref(done));
}

void on_echo_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<JSCValue*>(data);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* text = nullptr;
    GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        text = jsc_value_new_string(context, g_variant_get_string(parameters, nullptr));
    } else {
        text = jsc_value_new_undefined(context);
    }
    if (reply != nullptr) g_object_unref(reply);
    JSCValue* ignored = jsc_value_function_call(done, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (ignored != nullptr) g_object_unref(ignored);
    g_object_unref(text);
    g_object_unref(done);
}

void yardstick_echo(const char* command, const char* payload, JSCValue* done, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    WebKitUserMessage* message = webkit_user_message_new("yardstick.echo", g_variant_new("(ss)", command, payload));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_echo_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* read = jsc_value_new_function(context, "read", G_CALLBACK(yardstick_read), g_object_ref(page),
                                            g_object_unref, G_TYPE_NONE, 3, G_TYPE_DOUBLE, G_TYPE_DOUBLE,
                                            JSC_TYPE_VALUE);
    JSCValue* echo = jsc_value_new_function(context, "echo", G_CALLBACK(yardstick_echo), g_object_ref(page),
                                            g_object_unref, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING,
                                            JSC_TYPE_VALUE);
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(object, "read", read);
    jsc_value_object_set_property(object, "echo", echo);
    g_object_unref(echo);
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, 1024 * 1024);
    g_clear_object(&kept_buffer);
    kept_buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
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
