/*
 * Installs a page-script function that sends the client raw call or label messages built from a
 * field name and a byte count, then settles the script's callback with whatever comes back. The
 * function owns a HookData with a weak reference to the page, a sender number and the document
 * address, freed through destroy_glib_data when the function goes. Each call hands a held copy of
 * the settle callback to GLib across the asynchronous send, and on_reply takes it back, so every
 * sent message settles exactly once.
 */
#include "raw_call_hook.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/bridge_messages.hpp"

namespace mv::shell::gtk::extension {

namespace {

using Value = platform::ObjectRef<JSCValue>;

// The page is held weakly so the hook never keeps it alive, and a call may find it gone. Copying
// is deleted because a GWeakRef must be cleared once, at the address where it was initialised.
struct HookData {
    GWeakRef page;
    std::uint64_t sender = 0;
    std::string address;

    HookData(WebKitWebPage* p, std::uint64_t s, std::string a) : sender(s), address(std::move(a)) {
        g_weak_ref_init(&page, p);
    }
    ~HookData() { g_weak_ref_clear(&page); }
    HookData(const HookData&) = delete;
    HookData& operator=(const HookData&) = delete;
};

// The string is built from GBytes with an explicit length rather than from a C string, and the
// callback's return value is adopted only so that it is released.
void settle_with(JSCValue* settle, std::string_view text) {
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    const Value value = Value::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(settle), bytes));
    Value::adopt(jsc_value_function_call(settle, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership given to GLib at the send, so the held callback is released on
    // every return path below.
    const std::unique_ptr<Value> settle = platform::take_from_glib<Value>(data);
    g_autoptr(GError) error = nullptr;
    const auto reply = platform::ObjectRef<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
    if (!reply) {
        // A failed send settles with "no reply: " plus the GError message, or nothing after it
        // when there is no error.
        settle_with(settle->get(), std::string("no reply: ") + (error != nullptr ? error->message : ""));
        return;
    }
    const char* name = webkit_user_message_get_name(reply.get());
    const std::optional<std::string_view> text = read_text(webkit_user_message_get_parameters(reply.get()));
    // Only an answer message that carries text passes that text through; any other reply settles
    // as "reply " plus its name.
    if (g_strcmp0(name, kAnswerMessage) == 0 && text) settle_with(settle->get(), *text);
    else settle_with(settle->get(), std::string("reply ") + (name != nullptr ? name : ""));
}

void raw_call(const char* field, double bytes, JSCValue* settle, gpointer data) {
    // The check "!(bytes >= 0)" also rejects NaN. An invalid call returns without settling, so the
    // page's callback never runs.
    if (!jsc_value_is_function(settle) || field == nullptr || !(bytes >= 0)) return;
    auto* hook = static_cast<HookData*>(data);
    const auto page = platform::ObjectRef<WebKitWebPage>::adopt(
        static_cast<WebKitWebPage*>(g_weak_ref_get(&hook->page)));
    if (!page) return;
    // A fractional count is truncated toward zero, so 3.7 gives 3 bytes.
    const auto size = static_cast<std::size_t>(bytes);
    const std::string_view which = field;
    if (which == "unread") {
        // The yardstick: as large a message, which the client answers (with
        // the window's label) without reading anything of it.
        const std::string text(size, 'u');
        webkit_web_page_send_message_to_view(
            page.get(), webkit_user_message_new(kLabelMessage, text_parameters(text.c_str())), nullptr, on_reply,
            platform::give_to_glib(std::make_unique<Value>(Value::hold(settle))));
        return;
    }
    // Defaults for a harmless call; each field below overrides just one of the three.
    std::string command = "get_client_info";
    std::string document = hook->address;
    std::string payload = "{\"args\":{}}";
    if (which == "command") {
        command.assign(size, 'c');
    } else if (which == "document") {
        document += '#';
        document.append(size, 'd');
    } else if (which == "shell_args") {
        command = "plugin:event|listen";
        const std::string_view head = "{\"args\":{\"event\":\"";
        const std::string_view tail = "\"}}";
        // The fixed head is 18 characters and the tail 3, so bytes 100 gives 79 'e's and a
        // 100-byte payload. For any count of 21 or less, one 'e' is used, making 22 bytes.
        payload = std::string(head) + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 1, 'e') +
                  std::string(tail);
    } else {
        // An unknown field settles at once, and nothing is sent.
        settle_with(settle, "unknown field");
        return;
    }
    GVariant* parameters = call_parameters({.sender = hook->sender,
                                            .document_address = document.c_str(),
                                            .command = command.c_str(),
                                            .payload = payload.c_str(),
                                            .data_kind = kDataNone,
                                            .data_text = "",
                                            .write_slot = 0});
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(kCallMessage, parameters), nullptr,
                                         on_reply, platform::give_to_glib(std::make_unique<Value>(Value::hold(settle))));
}

}  // namespace

// The three declared parameter types (string, double, value) must match raw_call's signature.
// HookData lives exactly as long as the function object.
void install_raw_call_hook(JSCContext* context, WebKitWebPage* page, std::uint64_t sender,
                           const std::string& address) {
    const Value function = Value::adopt(jsc_value_new_function(
        context, "__mirovaneRawCall", G_CALLBACK(raw_call),
        platform::give_to_glib(std::make_unique<HookData>(page, sender, address)),
        platform::destroy_glib_data<HookData>, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_DOUBLE, JSC_TYPE_VALUE));
    jsc_context_set_value(context, "__mirovaneRawCall", function.get());
}

}  // namespace mv::shell::gtk::extension
