#include "shell/gtk/web_extension/page_bridge.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/web_extension/answer_bytes.hpp"
#include "shell/gtk/web_extension/write_bytes.hpp"

namespace mv::shell::embedded {
extern const std::string_view bridge_js;
}  // namespace mv::shell::embedded

namespace mv::shell::gtk::extension {

namespace {

constexpr const char* kBridgeKey = "mirovane-page-bridge";

// Settle kinds, as the bridge script reads them.
constexpr int kSettleEnvelope = 0;
constexpr int kSettleValue = 1;
constexpr int kSettleFailure = 2;
constexpr int kSettleValueText = 3;

struct PageBridge {
    std::string label;
    // Counts the main frame's documents: a carrier or a call made for an
    // earlier document is recognised by its number.
    std::uint64_t document = 0;
    // The current document's delivery function (a strong reference).
    JSCValue* deliver = nullptr;

    ~PageBridge() {
        if (deliver != nullptr) g_object_unref(deliver);
    }
};

PageBridge* bridge_of(WebKitWebPage* page) {
    return static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), kBridgeKey));
}

// What the native functions of one document hold: the page (weakly) and the
// document they were made for.
struct Carrier {
    GWeakRef page;
    std::uint64_t document = 0;

    Carrier(WebKitWebPage* p, std::uint64_t d) : document(d) { g_weak_ref_init(&page, p); }
    ~Carrier() { g_weak_ref_clear(&page); }
    Carrier(const Carrier&) = delete;
    Carrier& operator=(const Carrier&) = delete;

    // The page, if it still shows this carrier's document; a new reference.
    WebKitWebPage* current_page() {
        auto* p = static_cast<WebKitWebPage*>(g_weak_ref_get(&page));
        if (p == nullptr) return nullptr;
        PageBridge* bridge = bridge_of(p);
        if (bridge == nullptr || bridge->document != document) {
            g_object_unref(p);
            return nullptr;
        }
        return p;
    }
};

void settle(JSCValue* settler, int kind, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(settler, G_TYPE_INT, kind, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
}

void settle_text(JSCValue* settler, int kind, std::string_view text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(settler), bytes);
    g_bytes_unref(bytes);
    settle(settler, kind, value);
    g_object_unref(value);
}

// One call in flight: its document and the page's settle function.
struct PendingCall {
    Carrier carrier;
    JSCValue* settler;
    // The shared memory of the call's write bytes, busy until the reply.
    std::shared_ptr<void> write_keep;

    PendingCall(WebKitWebPage* page, std::uint64_t document, JSCValue* s)
        : carrier(page, document), settler(JSC_VALUE(g_object_ref(s))) {}
    ~PendingCall() { g_object_unref(settler); }
};

void settle_with_reply(PendingCall& call, WebKitUserMessage* reply) {
    const char* name = webkit_user_message_get_name(reply);
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (g_strcmp0(name, kAnswerMessage) == 0 && parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        gsize length = 0;
        const char* text = g_variant_get_string(parameters, &length);
        settle_text(call.settler, kSettleEnvelope, std::string_view(text, length));
        return;
    }
    if (g_strcmp0(name, kBytesMessage) == 0) {
        std::string error;
        GBytes* text = answer_text_of_bytes(reply, error);
        if (text == nullptr) {
            settle_text(call.settler, kSettleFailure, error);
            return;
        }
        // The text goes to the page as bytes it decodes into its string: a
        // string made here would be converted and then copied once more. The
        // engine's own buffer is used: it refuses memory from outside.
        gsize size = 0;
        const void* data = g_bytes_get_data(text, &size);
        JSCValue* value = jsc_value_new_typed_array(jsc_value_get_context(call.settler), JSC_TYPED_ARRAY_UINT8, size);
        gsize length = 0;
        void* target = value != nullptr ? jsc_value_typed_array_get_data(value, &length) : nullptr;
        if (target == nullptr || length != size) {
            if (value != nullptr) g_object_unref(value);
            g_bytes_unref(text);
            settle_text(call.settler, kSettleFailure, "invalid answer from the client");
            return;
        }
        if (size > 0) std::memcpy(target, data, size);
        g_bytes_unref(text);
        settle(call.settler, kSettleValueText, value);
        g_object_unref(value);
        return;
    }
    settle_text(call.settler, kSettleFailure, "invalid answer from the client");
}

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    // An answer for a document that is no longer shown has nobody to go to.
    WebKitWebPage* page = call->carrier.current_page();
    if (page != nullptr) {
        if (reply != nullptr) settle_with_reply(*call, reply);
        else settle_text(call->settler, kSettleFailure, error != nullptr ? error->message : "the call failed");
        g_object_unref(page);
    }
    if (reply != nullptr) {
        // The client may refill the block of a bulk answer once it is read.
        release_answer_bytes(WEBKIT_WEB_PAGE(source), reply);
        g_object_unref(reply);
    }
    g_clear_error(&error);
}

// native.post(request, dataBase64, settle)
void native_post(const char* request, JSCValue* data, JSCValue* settler, gpointer user_data) {
    auto* carrier = static_cast<Carrier*>(user_data);
    if (!jsc_value_is_function(settler)) return;
    WebKitWebPage* page = carrier->current_page();
    if (page == nullptr) {
        settle_text(settler, kSettleFailure, "the calling document is no longer shown");
        return;
    }
    // The caller's address as this process knows it now: the main frame's
    // document, never a text the page wrote.
    const char* document = webkit_frame_get_uri(webkit_web_page_get_main_frame(page));

    WriteData write = jsc_value_is_string(data) ? prepare_write_data(data) : WriteData{};
    GVariant* parameters = g_variant_new("(ssys)", document != nullptr ? document : "", request != nullptr ? request : "",
                                         write.kind, write.text.c_str());
    WebKitUserMessage* message = write.fds != nullptr
                                     ? webkit_user_message_new_with_fd_list(kCallMessage, parameters, write.fds)
                                     : webkit_user_message_new(kCallMessage, parameters);
    if (write.fds != nullptr) g_object_unref(write.fds);
    auto* pending = new PendingCall(page, carrier->document, settler);
    pending->write_keep = std::move(write.keep);
    webkit_web_page_send_message_to_view(page, message, nullptr, on_call_reply, pending);
    g_object_unref(page);
}

// native.label()
char* native_label(gpointer user_data) {
    auto* carrier = static_cast<Carrier*>(user_data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&carrier->page));
    std::string label;
    if (page != nullptr) {
        if (PageBridge* bridge = bridge_of(page)) label = bridge->label;
        g_object_unref(page);
    }
    return g_strdup(label.c_str());
}

void on_label_reply(GObject* source, GAsyncResult* result, gpointer) {
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    if (reply == nullptr) return;
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    PageBridge* bridge = bridge_of(WEBKIT_WEB_PAGE(source));
    if (bridge != nullptr && parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        bridge->label = g_variant_get_string(parameters, nullptr);
    }
    g_object_unref(reply);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    PageBridge* bridge = bridge_of(page);
    if (bridge == nullptr || bridge->deliver == nullptr || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        return TRUE;
    }
    gsize length = 0;
    const char* text = g_variant_get_string(parameters, &length);
    GBytes* bytes = g_bytes_new(text, length);
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(bridge->deliver), bytes);
    g_bytes_unref(bytes);
    JSCValue* result = jsc_value_function_call(bridge->deliver, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
    g_object_unref(value);
    return TRUE;
}

void destroy_carrier(gpointer data) { delete static_cast<Carrier*>(data); }

}  // namespace

void attach_page_bridge(WebKitWebPage* page, std::string label) {
    auto* bridge = new PageBridge();
    bridge->label = std::move(label);
    g_object_set_data_full(G_OBJECT(page), kBridgeKey, bridge, [](gpointer p) { delete static_cast<PageBridge*>(p); });
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
    if (bridge->label.empty()) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(kLabelMessage, nullptr), nullptr,
                                             on_label_reply, nullptr);
    }
}

void install_page_api(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    if (!webkit_frame_is_main_frame(frame) || world != webkit_script_world_get_default()) return;
    PageBridge* bridge = bridge_of(page);
    if (bridge == nullptr) return;
    ++bridge->document;
    if (bridge->deliver != nullptr) {
        g_object_unref(bridge->deliver);
        bridge->deliver = nullptr;
    }

    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* native = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* post = jsc_value_new_function(context, "post", G_CALLBACK(native_post),
                                            new Carrier(page, bridge->document), destroy_carrier, G_TYPE_NONE, 3,
                                            G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* label = jsc_value_new_function(context, "label", G_CALLBACK(native_label),
                                             new Carrier(page, bridge->document), destroy_carrier, G_TYPE_STRING, 0);
    jsc_value_object_set_property(native, "post", post);
    jsc_value_object_set_property(native, "label", label);

    const std::string_view source = embedded::bridge_js;
    JSCValue* factory = jsc_context_evaluate_with_source_uri(context, source.data(), static_cast<gssize>(source.size()),
                                                             "mirovane://bridge.js", 1);
    if (factory != nullptr && jsc_value_is_function(factory)) {
        JSCValue* deliver = jsc_value_function_call(factory, JSC_TYPE_VALUE, native, G_TYPE_NONE);
        if (deliver != nullptr && jsc_value_is_function(deliver)) bridge->deliver = deliver;
        else if (deliver != nullptr) g_object_unref(deliver);
    }
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("mirovane bridge: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (factory != nullptr) g_object_unref(factory);
    g_object_unref(label);
    g_object_unref(post);
    g_object_unref(native);
    g_object_unref(context);
}

}  // namespace mv::shell::gtk::extension
