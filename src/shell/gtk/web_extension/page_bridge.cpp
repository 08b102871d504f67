#include "shell/gtk/web_extension/page_bridge.hpp"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/access.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "platform/linux/owned_descriptor.hpp"
#include "platform/shared_memory.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/web_extension/answer_bytes.hpp"
#include "shell/gtk/web_extension/document_origin.hpp"
#include "shell/gtk/web_extension/write_bytes.hpp"
#include "shell/page_origin.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"
#ifdef MV_WEB_EXTENSION_TEST_HOOK
#include "raw_call_hook.hpp"
#endif

namespace mv::shell::embedded {
extern const std::string_view bridge_js;
}  // namespace mv::shell::embedded

namespace mv::shell::gtk::extension {

namespace {

using platform::ObjectRef;
using Value = ObjectRef<JSCValue>;

constexpr const char* kBridgeKey = "mirovane-page-bridge";

bool engine_extras_hidden = false;

// Whether the document's engine encodes and decodes Base64 itself; asked
// before any page script runs.
bool engine_has_base64(JSCContext* context) {
    static constexpr const char* kTest =
        "typeof Uint8Array.prototype.toBase64 === 'function' && typeof Uint8Array.fromBase64 === 'function'";
    const Value answer = Value::adopt(jsc_context_evaluate(context, kTest, -1));
    return answer && jsc_value_to_boolean(answer.get());
}

// What the bridge script is given besides its native functions: the
// protocol constants of bridge_messages.hpp, and whether it may use the
// engine's newer methods, as JSON text.
std::string protocol_json(bool engine_extras) {
    OrderedJson names = OrderedJson::array();
    for (std::string_view name : kByteWriteCommands) names.push_back(name);
    const auto kind = [](SettleKind k) { return static_cast<int>(k); };
    OrderedJson settle = {{"envelope", kind(SettleKind::Envelope)},
                          {"failure", kind(SettleKind::Failure)},
                          {"valueText", kind(SettleKind::ValueText)},
                          {"valueBytes", kind(SettleKind::ValueBytes)},
                          {"envelopeBytes", kind(SettleKind::EnvelopeBytes)}};
    OrderedJson protocol = OrderedJson::object();
    protocol["byteWrites"] = std::move(names);
    protocol["settle"] = std::move(settle);
    protocol["engineExtras"] = engine_extras;
    return dump_compact(protocol);
}

std::uint64_t random_sender() {
    return (static_cast<std::uint64_t>(g_random_int()) << 32) | g_random_int();
}

struct PageBridge {
    std::string label;
    // The sender token of the current install's messages, drawn at random
    // for each: the client starts its shared memory afresh for another
    // document or page of the view.
    std::uint64_t sender = random_sender();
    // The client's answer blocks, kept by their slots, and the blocks of
    // the current document's writes: what a document held goes with it,
    // once the calls that still use it are done.
    std::shared_ptr<platform::ReceivedBlocks> answer_blocks = std::make_shared<platform::ReceivedBlocks>();
    WriteBlocks write_blocks;
    // Counts the page API's installs, one into each window object of the
    // main frame (each document it shows): a carrier or a call made for an
    // earlier install is recognised by its number.
    std::uint64_t install = 0;
    // The current document's delivery function.
    Value deliver;
    // Whether the current document's bridge makes Base64 text itself.
    bool engine_base64 = false;
    // The current document's ArrayBuffer that bytes answers are copied into
    // (engine memory, never visible to page script), made on first use.
    Value answer_buffer;
    // The current document's bridge script's decoder of a write's Base64
    // text into its kept array, for writes that waited (none without the
    // engine's Base64 methods).
    Value decode_write;

    void new_install() {
        ++install;
        deliver.reset();
        answer_buffer.reset();
        decode_write.reset();
        engine_base64 = false;
        sender = random_sender();
        answer_blocks = std::make_shared<platform::ReceivedBlocks>();
        write_blocks.start_afresh();
    }
};

PageBridge* bridge_of(WebKitWebPage* page) {
    return static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), kBridgeKey));
}

// What the native functions of one document hold: the page (weakly), the
// install they were made in and that document's address, taken when its
// window object was made. The frame's address cannot stand in for it: while
// the window navigates it is already the destination, and the leaving
// document still runs script.
struct Carrier {
    GWeakRef page;
    std::uint64_t install = 0;
    std::string address;

    Carrier(WebKitWebPage* p, std::uint64_t i, std::string a) : install(i), address(std::move(a)) {
        g_weak_ref_init(&page, p);
    }
    ~Carrier() { g_weak_ref_clear(&page); }
    Carrier(const Carrier&) = delete;
    Carrier& operator=(const Carrier&) = delete;

    // The page, if it is still there.
    ObjectRef<WebKitWebPage> live_page() {
        return ObjectRef<WebKitWebPage>::adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&page)));
    }

    // The page, if it still shows this carrier's document.
    ObjectRef<WebKitWebPage> current_page() {
        ObjectRef<WebKitWebPage> p = live_page();
        if (!p) return {};
        PageBridge* bridge = bridge_of(p.get());
        if (bridge == nullptr || bridge->install != install) return {};
        return p;
    }

    // The page's bridge, if the page still shows this carrier's document;
    // valid while page script runs.
    PageBridge* current_bridge() {
        const ObjectRef<WebKitWebPage> p = current_page();
        return p ? bridge_of(p.get()) : nullptr;
    }
};

void settle(JSCValue* settler, SettleKind kind, JSCValue* value) {
    Value::adopt(
        jsc_value_function_call(settler, G_TYPE_INT, static_cast<int>(kind), JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

// A JavaScript string of UTF-8 text, in the context of the given value.
Value string_value(JSCValue* beside, std::string_view text) {
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    return Value::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(beside), bytes));
}

void settle_text(JSCValue* settler, SettleKind kind, std::string_view text) {
    settle(settler, kind, string_value(settler, text).get());
}

// One call in flight: its document and the page's settle function.
struct PendingCall {
    Carrier carrier;
    Value settler;
    // The sender token the call went under and the answer blocks of its
    // document: its answer names a slot of those.
    std::uint64_t sender = 0;
    std::shared_ptr<platform::ReceivedBlocks> answer_blocks;
    // The shared memory of the call's write bytes, busy until the reply.
    std::shared_ptr<void> write_keep;

    PendingCall(WebKitWebPage* page, std::uint64_t install, JSCValue* s)
        : carrier(page, install, {}), settler(Value::hold(s)) {}
};

// A bytes answer for a page whose engine makes the Base64 text: the bytes,
// copied once into the document's answer buffer, seen through a new view.
void settle_with_bytes(PendingCall& call, PageBridge& bridge, std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    gsize capacity = 0;
    if (bridge.answer_buffer) (void)jsc_value_array_buffer_get_data(bridge.answer_buffer.get(), &capacity);
    if (!bridge.answer_buffer || capacity < size) {
        constexpr std::size_t kLeast = 64 * 1024;
        const Value array = Value::adopt(jsc_value_new_typed_array(
            jsc_value_get_context(call.settler.get()), JSC_TYPED_ARRAY_UINT8, std::max(size, kLeast)));
        bridge.answer_buffer = array ? Value::adopt(jsc_value_typed_array_get_buffer(array.get())) : Value();
    }
    void* target =
        bridge.answer_buffer ? jsc_value_array_buffer_get_data(bridge.answer_buffer.get(), &capacity) : nullptr;
    const Value view = target != nullptr && capacity >= size
                           ? Value::adopt(jsc_value_new_typed_array_with_buffer(
                                 bridge.answer_buffer.get(), JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(size)))
                           : Value();
    if (!view) {
        settle_text(call.settler.get(), SettleKind::Failure, kInvalidAnswer);
        return;
    }
    if (size > 0) std::memcpy(target, bytes.data(), size);
    settle(call.settler.get(), SettleKind::ValueBytes, view.get());
}

// A new Uint8Array of the engine's own memory holding a copy of bytes.
Value engine_copy(JSCValue* beside, std::span<const std::uint8_t> bytes) {
    Value value =
        Value::adopt(jsc_value_new_typed_array(jsc_value_get_context(beside), JSC_TYPED_ARRAY_UINT8, bytes.size()));
    gsize length = 0;
    void* target = value ? jsc_value_typed_array_get_data(value.get(), &length) : nullptr;
    if (target == nullptr || length != bytes.size()) return {};
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
    return value;
}

// A large envelope (kEnvelopeMessage): its UTF-8 bytes copied from the
// client's block into the engine's own buffer, which the page decodes and
// parses.
void settle_with_envelope_bytes(PendingCall& call, WebKitUserMessage* reply) {
    const std::optional<std::uint64_t> envelope = read_envelope(webkit_user_message_get_parameters(reply));
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    const int fd = envelope && fds != nullptr && g_unix_fd_list_get_length(fds) >= 1
                       ? g_unix_fd_list_get(fds, 0, nullptr)
                       : -1;
    const platform::OwnedDescriptor received(fd);  // the list's copy, ours to close
    const std::uint64_t length = fd >= 0 ? *envelope : 0;
    // Each envelope has a block of its own, sized to it: the length is
    // checked against the block. Its bytes are read once, into the engine's
    // copy, so the client need not seal them.
    auto block = fd >= 0 ? platform::SharedBlock::map_received(fd, std::numeric_limits<std::size_t>::max(),
                                                                 platform::SharedBlock::Sealed::Size)
                         : Result<platform::SharedBlock>(fail(kInvalidAnswer));
    const Value value = block && block->size() >= length
                            ? engine_copy(call.settler.get(), block->bytes().first(static_cast<std::size_t>(length)))
                            : Value();
    if (value) settle(call.settler.get(), SettleKind::EnvelopeBytes, value.get());
    else settle_text(call.settler.get(), SettleKind::Failure, kInvalidAnswer);
}

void settle_with_reply(PendingCall& call, PageBridge& bridge, WebKitUserMessage* reply,
                       const Result<AnswerBytes>& answer) {
    if (g_strcmp0(webkit_user_message_get_name(reply), kEnvelopeMessage) == 0) {
        settle_with_envelope_bytes(call, reply);
        return;
    }
    const char* name = webkit_user_message_get_name(reply);
    const std::optional<std::string_view> envelope = read_text(webkit_user_message_get_parameters(reply));
    if (g_strcmp0(name, kAnswerMessage) == 0 && envelope) {
        settle_text(call.settler.get(), SettleKind::Envelope, *envelope);
        return;
    }
    if (g_strcmp0(name, kBytesMessage) == 0) {
        if (!answer) {
            settle_text(call.settler.get(), SettleKind::Failure, answer.error());
            return;
        }
        const std::span<const std::uint8_t> bytes = answer->bytes;
        if (bridge.engine_base64) {
            settle_with_bytes(call, bridge, bytes);
            return;
        }
        // The text goes to the page as bytes it decodes into its string: a
        // string made here would be converted and then copied once more. The
        // engine's own buffer is used: it refuses memory from outside.
        const std::string text = base64::encode(bytes);
        const Value value = engine_copy(
            call.settler.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (value) settle(call.settler.get(), SettleKind::ValueText, value.get());
        else settle_text(call.settler.get(), SettleKind::Failure, kInvalidAnswer);
        return;
    }
    settle_text(call.settler.get(), SettleKind::Failure, kInvalidAnswer);
}

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> call = platform::take_from_glib<PendingCall>(data);
    g_autoptr(GError) error = nullptr;
    const auto reply = ObjectRef<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
    PageBridge* bridge = bridge_of(WEBKIT_WEB_PAGE(source));
    if (bridge == nullptr) return;
    // A bytes answer's block is taken in even when nobody waits for it: the
    // client names it by its slot from now on.
    const Result<AnswerBytes> answer =
        reply ? answer_bytes_of(*call->answer_blocks, reply.get()) : Result<AnswerBytes>(fail(kInvalidAnswer));
    // An answer for a document that is no longer shown has nobody to go to.
    if (const ObjectRef<WebKitWebPage> page = call->carrier.current_page()) {
        const char* failure = error != nullptr ? error->message : "the call failed";
        if (reply) settle_with_reply(*call, *bridge, reply.get(), answer);
        else settle_text(call->settler.get(), SettleKind::Failure, failure);
    }
    // The client may refill the block of a bulk answer once it is read.
    if (reply) release_answer_bytes(WEBKIT_WEB_PAGE(source), call->sender, reply.get());
    // The write's block may carry a waiting one.
    if (call->write_keep) {
        call->write_keep.reset();
        bridge->write_blocks.send_waiting();
    }
}

// Puts a call's arguments text into a block of its own, sealed against
// every writer (the client reads it only so), whose descriptor goes last in
// fds (made when there are none). False, with fds unchanged, when the block
// cannot be made: the text then crosses in the message as any other.
bool carry_apart(std::string_view text, platform::ObjectRef<GUnixFDList>& fds) {
    auto block = platform::SharedBlock::create_unchangeable(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!block) return false;
    auto shared = block->share();
    if (!shared) return false;
    // The list keeps a copy of the descriptor.
    const platform::OwnedDescriptor descriptor(*shared);
    if (!fds) fds = platform::ObjectRef<GUnixFDList>::adopt(g_unix_fd_list_new());
    return g_unix_fd_list_append(fds.get(), descriptor.get(), nullptr) >= 0;
}

// A byte write's text that is not Base64, put back into the arguments it
// was taken out of (the bridge script's {"args":{...}}), so that it crosses
// as they do: apart when large, read by the client off its UI thread, where
// the command answers with its own decoder message. None for arguments of
// another shape.
std::optional<std::string> with_data_text(std::string_view payload, const std::string& text) {
    constexpr std::string_view kHead = "{\"args\":{";
    constexpr std::string_view kTail = "}}";
    if (!payload.starts_with(kHead) || !payload.ends_with(kTail)) return {};
    const bool empty = payload.size() == kHead.size() + kTail.size();
    std::string joined(payload.substr(0, payload.size() - kTail.size()));
    if (!empty) joined += ',';
    joined += "\"dataBase64\":";
    joined += dump_compact(Json(text));
    joined += kTail;
    return joined;
}

// Sends one call of the carrier's document to the client; write carries the
// data of a byte write taken out of the arguments.
void send_call(Carrier& carrier, const char* command, const char* payload, WriteData write, JSCValue* settler) {
    // Every field is bounded before it goes anywhere, even into a refusal.
    const std::string_view command_name = command != nullptr ? command : "";
    if (command_name.size() > kMaxNameBytes) {
        settle_text(settler, SettleKind::Failure, kCommandNameTooLong);
        return;
    }
    if (carrier.address.size() > kMaxDocumentAddress) {
        settle_text(settler, SettleKind::Failure, kDocumentTooLong);
        return;
    }
    const ObjectRef<WebKitWebPage> page = carrier.current_page();
    if (!page) {
        // A document that is no longer its frame's current document has no
        // rights; it is refused in the client's words.
        settle_text(settler, SettleKind::Failure, permissions::not_allowed(command != nullptr ? command : ""));
        return;
    }
    // Refused here, before the client has to take in what no command needs.
    const std::size_t size = (payload != nullptr ? std::strlen(payload) : 0) + write.text.size();
    if (size > kMaxCallArguments) {
        settle_text(settler, SettleKind::Failure, kArgumentsTooLarge);
        return;
    }
    if (takes_short_arguments(command_name) && size > kMaxShellArguments) {
        settle_text(settler, SettleKind::Failure, kShellArgumentsTooLarge);
        return;
    }
    std::string joined;
    if (write.kind == kDataText) {
        if (auto with_text = with_data_text(payload != nullptr ? payload : "", write.text)) {
            joined = std::move(*with_text);
            payload = joined.c_str();
            write = WriteData{};
        }
    }
    // Large arguments cross in shared memory of their own, so that the
    // client's UI thread never takes them in (it reads the message there).
    const std::size_t payload_size = payload != nullptr ? std::strlen(payload) : 0;
    platform::ObjectRef<GUnixFDList> fds = std::move(write.fds);
    const bool large = payload_size > kLargeArguments && carry_apart(std::string_view(payload, payload_size), fds);
    // The message is floating: sending it takes it.
    PageBridge* bridge = bridge_of(page.get());
    GVariant* parameters = call_parameters({.sender = bridge->sender,
                                            .document_address = carrier.address.c_str(),
                                            .command = command != nullptr ? command : "",
                                            .payload = large || payload == nullptr ? "" : payload,
                                            .data_kind = write.kind,
                                            .data_text = write.text.c_str(),
                                            .write_slot = write.slot});
    const char* name = large ? kLargeCallMessage : kCallMessage;
    WebKitUserMessage* message = fds ? webkit_user_message_new_with_fd_list(name, parameters, fds.get())
                                     : webkit_user_message_new(name, parameters);
    auto pending = std::make_unique<PendingCall>(page.get(), carrier.install, settler);
    pending->sender = bridge->sender;
    pending->answer_blocks = bridge->answer_blocks;
    pending->write_keep = std::move(write.keep);
    webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_call_reply,
                                         platform::give_to_glib(std::move(pending)));
}

// The "handle" a call's arguments name (the bridge script's
// {"args":{...}}), if any: read only while calls wait.
std::string handle_of(const char* payload) {
    auto parsed = parse_json(payload != nullptr ? payload : "");
    if (!parsed || !parsed->is_object()) return {};
    const auto args = parsed->find("args");
    if (args == parsed->end() || !args->is_object()) return {};
    const auto handle = args->find("handle");
    return handle != args->end() && handle->is_string() ? handle->get<std::string>() : std::string();
}

// The handle of a call that must wait (see WriteBlocks), or none when it
// goes at once (writes: whether it carries write bytes).
std::optional<std::string> must_wait(Carrier& carrier, bool writes, const char* payload) {
    PageBridge* bridge = carrier.current_bridge();
    // Nothing waits, and a write finds a free block: the usual case, with no
    // arguments read.
    if (bridge == nullptr || (!bridge->write_blocks.waiting() && !bridge->write_blocks.must_wait(writes, {})))
        return {};
    std::string handle = handle_of(payload);
    if (!bridge->write_blocks.must_wait(writes, handle)) return {};
    return handle;
}

// Keeps a call of the carrier's document until it may go (see WriteBlocks);
// send then makes it. Everything it needs is its own: the native function
// that holds the carrier, and the page's arguments, may be gone by then.
void wait_in_turn(Carrier& carrier, bool writes, std::string handle, std::string command, std::string payload,
                  JSCValue* settler, std::move_only_function<WriteData(Carrier&)> data) {
    auto own = std::make_unique<Carrier>(carrier.live_page().get(), carrier.install, carrier.address);
    carrier.current_bridge()->write_blocks.wait(
        writes, std::move(handle),
        [own = std::move(own), command = std::move(command), payload = std::move(payload),
         settle = Value::hold(settler), data = std::move(data)]() mutable {
            WriteData write = data(*own);
            send_call(*own, command.c_str(), payload.c_str(), std::move(write), settle.get());
        });
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// native.post(command, payload, settle)
void native_post(const char* command, const char* payload, JSCValue* settler, gpointer user_data) {
    if (!jsc_value_is_function(settler)) return;
    auto& carrier = *static_cast<Carrier*>(user_data);
    std::optional<std::string> handle = must_wait(carrier, false, payload);
    if (!handle) {
        send_call(carrier, command, payload, WriteData{}, settler);
        return;
    }
    wait_in_turn(carrier, false, std::move(*handle), text_of(command), text_of(payload), settler,
                 [](Carrier&) { return WriteData{}; });
}

// The carrier of a write's Base64 text, decoded here; none for a value that
// is no string.
WriteData text_data(Carrier& carrier, JSCValue* data) {
    PageBridge* bridge = carrier.current_bridge();
    return bridge != nullptr && jsc_value_is_string(data) ? bridge->write_blocks.prepare_text(data) : WriteData{};
}

// A waiting write's text, decoded as it goes: by the bridge script's engine
// decoder into its kept array where it can, as a write that does not wait
// is, else here.
WriteData waited_text_data(Carrier& carrier, JSCValue* data) {
    PageBridge* bridge = carrier.current_bridge();
    if (bridge == nullptr || !jsc_value_is_string(data) || !bridge->decode_write) return text_data(carrier, data);
    const Value bytes =
        Value::adopt(jsc_value_function_call(bridge->decode_write.get(), JSC_TYPE_VALUE, data, G_TYPE_NONE));
    if (!bytes || !jsc_value_is_typed_array(bytes.get()) ||
        jsc_value_typed_array_get_type(bytes.get()) != JSC_TYPED_ARRAY_UINT8)
        return text_data(carrier, data);
    gsize length = 0;
    const auto* decoded = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes.get(), &length));
    return bridge->write_blocks.prepare(std::span<const std::uint8_t>(decoded, decoded != nullptr ? length : 0));
}

// native.postText(command, payload, dataBase64, settle): a byte write whose
// Base64 text is decoded here.
void native_post_text(const char* command, const char* payload, JSCValue* data, JSCValue* settler,
                      gpointer user_data) {
    if (!jsc_value_is_function(settler)) return;
    auto& carrier = *static_cast<Carrier*>(user_data);
    const bool writes = jsc_value_is_string(data);
    std::optional<std::string> handle = must_wait(carrier, writes, payload);
    if (!handle) {
        send_call(carrier, command, payload, text_data(carrier, data), settler);
        return;
    }
    wait_in_turn(carrier, writes, std::move(*handle), text_of(command), text_of(payload), settler,
                 [text = Value::hold(data)](Carrier& c) { return waited_text_data(c, text.get()); });
}

// native.postBytes(command, payload, bytes, settle): a byte write whose
// Base64 text the page's engine has decoded (a Uint8Array). The array is
// the bridge script's to fill again once this returns: a write that waits
// keeps a copy.
void native_post_bytes(const char* command, const char* payload, JSCValue* bytes, JSCValue* settler,
                       gpointer user_data) {
    if (!jsc_value_is_function(settler)) return;
    auto& carrier = *static_cast<Carrier*>(user_data);
    std::optional<std::span<const std::uint8_t>> view;
    if (jsc_value_is_typed_array(bytes) && jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8) {
        gsize length = 0;
        const auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
        view = std::span<const std::uint8_t>(data, data != nullptr ? length : 0);
    }
    std::optional<std::string> handle = must_wait(carrier, view.has_value(), payload);
    if (!handle) {
        PageBridge* bridge = carrier.current_bridge();
        WriteData write = bridge != nullptr && view ? bridge->write_blocks.prepare(*view) : WriteData{};
        send_call(carrier, command, payload, std::move(write), settler);
        return;
    }
    std::optional<std::vector<std::uint8_t>> copy;
    if (view) copy.emplace(view->begin(), view->end());
    wait_in_turn(carrier, view.has_value(), std::move(*handle), text_of(command), text_of(payload), settler,
                 [copy = std::move(copy)](Carrier& c) {
                     PageBridge* bridge = c.current_bridge();
                     return bridge != nullptr && copy ? bridge->write_blocks.prepare(*copy) : WriteData{};
                 });
}

// native.writeWaits()
gboolean native_write_waits(gpointer user_data) {
    PageBridge* bridge = static_cast<Carrier*>(user_data)->current_bridge();
    return bridge != nullptr && bridge->write_blocks.must_wait(true, {}) ? TRUE : FALSE;
}

// native.label()
char* native_label(gpointer user_data) {
    const ObjectRef<WebKitWebPage> page = static_cast<Carrier*>(user_data)->live_page();
    PageBridge* bridge = page ? bridge_of(page.get()) : nullptr;
    return g_strdup(bridge != nullptr ? bridge->label.c_str() : "");
}

void on_label_reply(GObject* source, GAsyncResult* result, gpointer) {
    const auto reply = ObjectRef<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
    if (!reply) return;
    const std::optional<std::string_view> label = read_text(webkit_user_message_get_parameters(reply.get()));
    PageBridge* bridge = bridge_of(WEBKIT_WEB_PAGE(source));
    if (bridge != nullptr && label) bridge->label = *label;
}

// A large event's text (kEventBlockMessage), its UTF-8 bytes copied from
// the client's sealed block into the engine's own buffer, which the
// bridge decodes; none when the block cannot be read.
Value event_bytes(JSCValue* beside, WebKitUserMessage* message) {
    const std::optional<std::uint64_t> length = read_envelope(webkit_user_message_get_parameters(message));
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!length || fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return {};
    const platform::OwnedDescriptor received(g_unix_fd_list_get(fds, 0, nullptr));  // ours to close
    if (!received.valid()) return {};
    auto block = platform::SharedBlock::map_received(received.get(), std::numeric_limits<std::size_t>::max());
    if (!block || block->size() < *length) return {};
    return engine_copy(beside, block->bytes().first(static_cast<std::size_t>(*length)));
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    const bool in_block = g_strcmp0(name, kEventBlockMessage) == 0;
    if (!in_block && g_strcmp0(name, kEventMessage) != 0) return FALSE;
    PageBridge* bridge = bridge_of(page);
    if (bridge == nullptr || !bridge->deliver) return TRUE;
    Value value;
    if (in_block) {
        value = event_bytes(bridge->deliver.get(), message);
    } else if (const std::optional<std::string_view> event = read_text(webkit_user_message_get_parameters(message))) {
        value = string_value(bridge->deliver.get(), *event);
    }
    if (!value) return TRUE;
    Value::adopt(jsc_value_function_call(bridge->deliver.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
    return TRUE;
}

}  // namespace

void hide_engine_extras() { engine_extras_hidden = true; }

void attach_page_bridge(WebKitWebPage* page, std::string label) {
    auto owned = std::make_unique<PageBridge>();
    PageBridge* bridge = owned.get();
    bridge->label = std::move(label);
    g_object_set_data_full(G_OBJECT(page), kBridgeKey, platform::give_to_glib(std::move(owned)),
                           platform::destroy_glib_data<PageBridge>);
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
    bridge->new_install();

    // The address of the document whose window object this is, if the
    // document's origin is that address's: an error document the engine
    // shows at a failed address, or a sandboxed page, has an origin of its
    // own and is bound to no address, which no grant matches.
    const char* uri = webkit_frame_get_uri(frame);
    std::string address = uri != nullptr ? uri : "";
    const std::string origin = document_origin(frame);
    if (origin.empty() || origin != page_origin(address)) address.clear();

    const auto context_ref =
        ObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    JSCContext* context = context_ref.get();
    bridge->engine_base64 = !engine_extras_hidden && engine_has_base64(context);
    const Value native = Value::adopt(jsc_value_new_object(context, nullptr, nullptr));
    // Every parameter the script passes has its declared type: a JavaScript
    // null for a value parameter makes the engine report an API exception,
    // at a large cost per call.
    // Each function owns a carrier of its own, ended with the function.
    const auto carrier = [&] {
        return platform::give_to_glib(std::make_unique<Carrier>(page, bridge->install, address));
    };
    constexpr GDestroyNotify end_carrier = platform::destroy_glib_data<Carrier>;
    const Value post = Value::adopt(jsc_value_new_function(context, "post", G_CALLBACK(native_post), carrier(),
                                                           end_carrier, G_TYPE_NONE, 3, G_TYPE_STRING,
                                                           G_TYPE_STRING, JSC_TYPE_VALUE));
    const Value post_text = Value::adopt(jsc_value_new_function(
        context, "postText", G_CALLBACK(native_post_text), carrier(), end_carrier, G_TYPE_NONE, 4, G_TYPE_STRING,
        G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    const Value post_bytes = Value::adopt(jsc_value_new_function(
        context, "postBytes", G_CALLBACK(native_post_bytes), carrier(), end_carrier, G_TYPE_NONE, 4, G_TYPE_STRING,
        G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    const Value label = Value::adopt(jsc_value_new_function(context, "label", G_CALLBACK(native_label), carrier(),
                                                            end_carrier, G_TYPE_STRING, 0));
    const Value write_waits = Value::adopt(jsc_value_new_function(
        context, "writeWaits", G_CALLBACK(native_write_waits), carrier(), end_carrier, G_TYPE_BOOLEAN, 0));
    jsc_value_object_set_property(native.get(), "post", post.get());
    jsc_value_object_set_property(native.get(), "postText", post_text.get());
    jsc_value_object_set_property(native.get(), "postBytes", post_bytes.get());
    jsc_value_object_set_property(native.get(), "label", label.get());
    jsc_value_object_set_property(native.get(), "writeWaits", write_waits.get());

    const std::string_view source = embedded::bridge_js;
    const Value factory = Value::adopt(jsc_context_evaluate_with_source_uri(
        context, source.data(), static_cast<gssize>(source.size()), "mirovane://bridge.js", 1));
    const std::string protocol_text = protocol_json(bridge->engine_base64);
    const Value protocol = Value::adopt(jsc_value_new_from_json(context, protocol_text.c_str()));
    if (factory && jsc_value_is_function(factory.get()) && protocol) {
        Value deliver = Value::adopt(jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, native.get(),
                                                             JSC_TYPE_VALUE, protocol.get(), G_TYPE_NONE));
        if (deliver && jsc_value_is_function(deliver.get())) bridge->deliver = std::move(deliver);
        Value decode = Value::adopt(jsc_value_object_get_property(native.get(), "decodeWrite"));
        if (bridge->engine_base64 && decode && jsc_value_is_function(decode.get()))
            bridge->decode_write = std::move(decode);
    }
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("mirovane bridge: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
#ifdef MV_WEB_EXTENSION_TEST_HOOK
    // Only in the test build of the extension (tests/e2e/hooked_extension).
    install_raw_call_hook(context, page, bridge->sender, address);
#endif
}

}  // namespace mv::shell::gtk::extension
