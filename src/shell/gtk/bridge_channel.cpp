// The UI-process end of the bridge: page calls arrive as user messages from
// the web-process extension on the webview that shows the page, are checked
// by the caller's window and document address (of the origin of the page the
// view has committed), and go to the shell's own
// commands or to the command handler; answers go back as replies.
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <iostream>

#include "permissions/access.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/page_origin.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kNoAnswer = "the command gave no answer";
// Envelopes from this size cross as bytes (kEnvelopeMessage).
constexpr std::size_t kEnvelopeAsBytesFrom = 64 * 1024;

// Answers one page call once, from any thread: the reply is handed to the UI
// thread, where WebKit objects live. A call let go without an answer is
// answered with an error, so that no page waits for ever.
class MessageResponder final : public Responder {
public:
    MessageResponder(GtkShellImpl& shell, WebKitUserMessage* message, std::shared_ptr<platform::SharedBytesPool> pool)
        : shell_(shell), message_(WEBKIT_USER_MESSAGE(g_object_ref(message))), pool_(std::move(pool)) {}

    ~MessageResponder() override {
        if (!answered_.exchange(true)) send(answer_envelope(fail(kNoAnswer)));
        WebKitUserMessage* message = message_;
        if (shell_.on_ui_thread()) g_object_unref(message);
        else (void)shell_.post([message] { g_object_unref(message); });
    }

    void answer(const Answer& answer) override {
        if (answered_.exchange(true)) return;
        std::optional<platform::SharedBytesPool::Lease> room;
        {
            std::lock_guard lock(room_mutex_);
            if (room_) room.emplace(std::move(*room_));
            room_.reset();
        }
        if (auto count = answer ? room_answer_count(*answer) : std::nullopt) {
            if (room && *count <= room->bytes().size()) {
                if (send_lease(*room, *count)) return;
                send(answer_envelope(OrderedJson::binary(Bytes(room->bytes().begin(), room->bytes().begin() + *count))));
            } else {
                send(answer_envelope(fail(kNoAnswer)));
            }
            return;
        }
        if (answer && is_bytes_answer(*answer) && send_bytes(answer->get_binary())) return;
        send(answer_envelope(answer));
    }

    std::span<std::uint8_t> bytes_room(std::size_t capacity) override {
        std::lock_guard lock(room_mutex_);
        room_.reset();
        auto lease = pool_->acquire(capacity);
        if (!lease) return {};
        room_.emplace(std::move(*lease));
        return room_->bytes().first(capacity);
    }

private:
    // A bytes answer: the bytes go over in shared memory of the view's pool;
    // the extension makes the Base64 text the page receives. False when no
    // shared memory could be had (the caller then sends the text).
    bool send_bytes(const Bytes& bytes) {
        auto lease = pool_->acquire(bytes.size());
        if (!lease) {
            std::cerr << "[shell] bulk answer sent as text: " << lease.error() << "\n";
            return false;
        }
        if (!bytes.empty()) std::memcpy(lease->bytes().data(), bytes.data(), bytes.size());
        return send_lease(*lease, bytes.size());
    }

    bool send_lease(platform::SharedBytesPool::Lease& lease, std::size_t length) {
        auto shared = lease.share();
        if (!shared) {
            std::cerr << "[shell] bulk answer sent as text: " << shared.error() << "\n";
            return false;
        }
        // The slot is the web process's to release from here on; one it
        // never gets is given back at once.
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), fd = *shared, slot = lease.slot(),
                      length = static_cast<guint64>(length)] {
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
            webkit_user_message_send_reply(
                message, webkit_user_message_new_with_fd_list(kBytesMessage, g_variant_new("(tu)", length, slot), fds));
            g_object_unref(fds);
            g_object_unref(message);
        };
        if (!reply_on_ui_thread(std::move(reply), *shared)) pool_->release(lease.slot());
        return true;
    }

    void send(std::string envelope) {
        if (envelope.size() >= kEnvelopeAsBytesFrom && send_envelope_bytes(envelope)) return;
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), envelope = std::move(envelope)] {
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(kAnswerMessage, g_variant_new_string(envelope.c_str())));
            g_object_unref(message);
        };
        (void)reply_on_ui_thread(std::move(reply));
    }

    // A large envelope goes over as bytes in sealed shared memory of its own
    // (freed once both sides have closed it): a GVariant string would be
    // validated as UTF-8 on both sides and converted again in the web
    // process. False when no block could be had (the caller then sends the
    // string).
    bool send_envelope_bytes(const std::string& envelope) {
        auto block = platform::SharedBlock::create(envelope.size());
        if (block) std::memcpy(block->writable().data(), envelope.data(), envelope.size());
        Result<int> shared = block ? block->share() : Result<int>(fail(block.error()));
        if (!shared) {
            std::cerr << "[shell] large answer sent as text: " << shared.error() << "\n";
            return false;
        }
        const int fd = *shared;
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), fd,
                      length = static_cast<guint64>(envelope.size())] {
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
            webkit_user_message_send_reply(
                message, webkit_user_message_new_with_fd_list(kEnvelopeMessage, g_variant_new("t", length), fds));
            g_object_unref(fds);
            g_object_unref(message);
        };
        (void)reply_on_ui_thread(std::move(reply), fd);
        return true;
    }

    // Sends a reply at once on the UI thread, else posts it there; false when
    // it cannot be posted, and then fd (the reply's descriptor, -1 for none)
    // is closed, as the reply that would take it never runs.
    bool reply_on_ui_thread(std::function<void()> reply, int fd = -1) {
        if (shell_.on_ui_thread()) {
            reply();
            return true;
        }
        if (shell_.post(std::move(reply))) return true;
        if (fd >= 0) ::close(fd);
        return false;
    }

    GtkShellImpl& shell_;
    WebKitUserMessage* message_;
    std::shared_ptr<platform::SharedBytesPool> pool_;
    std::atomic<bool> answered_{false};
    std::mutex room_mutex_;
    std::optional<platform::SharedBytesPool::Lease> room_;  // lent, not yet answered
};

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// The most bytes one write may carry: more is refused before anything is
// mapped or read.
constexpr std::size_t kMaxWriteBytes = 64 * 1024 * 1024;

// The decoded write bytes the extension put in sealed shared memory, as they
// lie in its mapping; fd is the reader's own descriptor (-1: the message
// carried none).
Result<std::shared_ptr<const std::span<const std::uint8_t>>> read_write_bytes(platform::ReceivedBlocks& blocks,
                                                                             int fd) {
    if (fd < 0) return fail("invalid args: the write's bytes are missing");
    auto block = blocks.map(fd, kMaxWriteBytes);
    if (!block) return fail("invalid args: the write's data is " + block.error());
    struct Held {
        std::shared_ptr<const platform::SharedBlock> block;
        std::span<const std::uint8_t> bytes;
    };
    auto held = std::make_shared<Held>(Held{*block, (*block)->bytes()});
    return std::shared_ptr<const std::span<const std::uint8_t>>(held, &held->bytes);
}

// What a call carries beside its name, kept unread until the command runs
// (on the UI thread, a worker or the calling page's lane): the message's
// parameters, which are immutable and readable from any thread, and the
// write's memfd.
class UnreadPayload {
public:
    UnreadPayload(GVariant* parameters, std::shared_ptr<platform::ReceivedBlocks> blocks, int write_fd)
        : parameters_(g_variant_ref(parameters)), blocks_(std::move(blocks)), write_fd_(write_fd) {}
    ~UnreadPayload() {
        g_variant_unref(parameters_);
        if (write_fd_ >= 0) ::close(write_fd_);
    }
    UnreadPayload(const UnreadPayload&) = delete;
    UnreadPayload& operator=(const UnreadPayload&) = delete;

    // The write data the extension took out of the arguments goes back in
    // as text, or beside them as bytes for the commands that take bytes.
    Status read_into(CommandCall& call) const {
        const char* text = nullptr;
        guint8 data_kind = kDataNone;
        const char* data_text = nullptr;
        g_variant_get(parameters_, "(&s&s&sy&s)", nullptr, nullptr, &text, &data_kind, &data_text);
        Result<Payload> payload = parse_bridge_payload(text);
        if (!payload) {
            std::cerr << "[shell] unreadable page call in window `" << call.window_label << "`: " << payload.error()
                      << "\n";
            return fail(payload.error());
        }
        if (data_kind != kDataNone) {
            Json* args = std::get_if<Json>(&*payload);
            if (args == nullptr || !args->is_object()) return fail(kNoRequest);
            if (data_kind == kDataBytes) {
                auto bytes = read_write_bytes(*blocks_, write_fd_);
                if (!bytes) return fail(bytes.error());
                if (takes_write_bytes(call.command)) call.write_data = std::move(*bytes);
                else (*args)["dataBase64"] = base64::encode(**bytes);
            } else {
                (*args)["dataBase64"] = std::string(data_text);
            }
        }
        call.payload = std::move(*payload);
        return {};
    }

private:
    GVariant* parameters_;
    std::shared_ptr<platform::ReceivedBlocks> blocks_;
    int write_fd_;
};

// The reader's own copy of the write's memfd, or -1.
int write_fd_of(WebKitUserMessage* message, guint8 data_kind) {
    if (data_kind != kDataBytes) return -1;
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return -1;
    return g_unix_fd_list_get(fds, 0, nullptr);
}

// The calling document's address as the access check takes it: the one the
// web process names, if it is of the origin of the page the view has
// committed; else none, which matches no grant. A web process running
// hostile content could name any address.
std::string checked_document(const NativeWindow& window, const char* named) {
    if (is_of_committed_origin(named, window.committed_address)) return named;
    std::cerr << "[shell] a call in window `" << window.label << "` names a document of "
              << page_origin(named).value_or("no origin") << " while the window shows "
              << page_origin(window.committed_address).value_or("no origin") << ": judged as from no document\n";
    return {};
}

void run_call(NativeWindow* window, WebKitUserMessage* message) {
    GtkShellImpl& shell = *window->shell;
    auto responder = std::make_shared<MessageResponder>(shell, message, window->bridge_memory.answer_pool());
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallParameters))) {
        responder->answer(fail(kNoRequest));
        return;
    }
    const char* named = nullptr;
    const char* command = nullptr;
    guint8 data_kind = kDataNone;
    g_variant_get(parameters, "(&s&ssys)", &named, &command, nullptr, &data_kind, nullptr);
    const std::string document = checked_document(*window, named);

    // The name alone decides, before anything else is read; judged by the
    // document that made the call.
    if (auto allowed = check_access(shell.authority(), command, window->label, document); !allowed) {
        std::cerr << "[shell] " << command << " from window `" << window->label << "` refused: " << allowed.error()
                  << " (document of " << page_origin(document).value_or("no origin") << ")\n";
        responder->answer(fail(allowed.error()));
        return;
    }

    // The document the window shows as the call arrives: its calls queue in
    // a lane of their own, which a later document of the window never waits
    // behind, even at the same address (a reload).
    const std::uint64_t shown = window->shown_document->load();
    CommandCall call{window->label, command, Json::object(), responder};
    call.lane = std::to_string(window->instance) + ' ' + std::to_string(shown);
    // Off the UI thread, when queued work starts: by the same caller, and
    // never for a window that has gone or left the calling document.
    call.recheck = [&authority = shell.authority(), current = std::weak_ptr(window->shown_document), shown,
                    label = window->label, command = std::string(command), document]() -> Status {
        const auto now = current.lock();
        if (!now || now->load() != shown) return fail(permissions::not_allowed(command));
        return check_access(authority, command, label, document);
    };
    call.read_payload = [payload = std::make_shared<const UnreadPayload>(
                             parameters, window->bridge_memory.write_blocks(), write_fd_of(message, data_kind))](
                            CommandCall& call) { return payload->read_into(call); };

    bool handled = false;
    if (call.command.starts_with("plugin:")) {
        // The shell's own commands run here, on the UI thread.
        if (Status ready = call.read_payload_now(); !ready) {
            responder->answer(fail(ready.error()));
            return;
        }
        handled = run_shell_command(shell, *window, std::move(call));
    } else if (shell.command_handler()) {
        handled = shell.command_handler()(std::move(call));
    }
    if (!handled) responder->answer(fail(not_found(command)));
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, kCallMessage) == 0) {
        run_call(window, message);
        return TRUE;
    }
    if (g_strcmp0(name, kLabelMessage) == 0) {
        webkit_user_message_send_reply(
            message, webkit_user_message_new(kAnswerMessage, g_variant_new_string(window->label.c_str())));
        return TRUE;
    }
    if (g_strcmp0(name, kReleaseMessage) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        // Only a slot this view's pool has shared is freed.
        if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32)) {
            window->bridge_memory.answer_pool()->release(g_variant_get_uint32(parameters));
        }
        return TRUE;
    }
    return FALSE;
}

// Nothing the ended process was lent or sent is used again.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<NativeWindow*>(data)->bridge_memory.start_afresh();
}

// A new document in the main frame: the earlier one's queued calls are
// refused when their turn comes.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* window = static_cast<NativeWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    window->committed_address = uri != nullptr ? uri : "";
    ++*window->shown_document;
}

}  // namespace

// For a window's first view and for every view that takes its place: a new
// view has shown no document yet and shares no memory with the view before.
void attach_bridge_channel(NativeWindow* window) {
    window->committed_address.clear();
    ++*window->shown_document;
    window->bridge_memory.start_afresh();
    g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), window);
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
}

}  // namespace mv::shell::gtk
