// The UI-process end of the bridge: page calls arrive as user messages from
// the web-process extension on the webview that shows the page, are checked
// by the caller's window and document address, and go to the shell's own
// commands or to the command handler; answers go back as replies.
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <iostream>

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "support/base64.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kNoAnswer = "the command gave no answer";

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
        if (answer && answer->is_binary()) {
            if (auto count = room_answer_count(*answer)) {
                if (room && *count <= room->bytes().size()) {
                    if (send_lease(*room, *count)) return;
                    send(answer_envelope(OrderedJson::binary(Bytes(room->bytes().begin(), room->bytes().begin() + *count))));
                } else {
                    send(answer_envelope(fail(kNoAnswer)));
                }
                return;
            }
            if (send_bytes(answer->get_binary())) return;
        }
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
        if (shell_.on_ui_thread()) {
            reply();
        } else if (!shell_.post(reply)) {
            ::close(*shared);
            pool_->release(lease.slot());
        }
        return true;
    }

    void send(std::string envelope) {
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), envelope = std::move(envelope)] {
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(kAnswerMessage, g_variant_new_string(envelope.c_str())));
            g_object_unref(message);
        };
        if (shell_.on_ui_thread()) reply();
        else (void)shell_.post(std::move(reply));
    }

    GtkShellImpl& shell_;
    WebKitUserMessage* message_;
    std::shared_ptr<platform::SharedBytesPool> pool_;
    std::atomic<bool> answered_{false};
    std::mutex room_mutex_;
    std::optional<platform::SharedBytesPool::Lease> room_;  // lent, not yet answered
};

bool takes_write_bytes(std::string_view command) {
    return command == "desktop_download_write" || command == "desktop_clipboard_receive_write";
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// The most bytes one write may carry: more is refused before anything is
// mapped or read.
constexpr std::size_t kMaxWriteBytes = 64 * 1024 * 1024;

// The decoded write bytes the extension put in sealed shared memory, the
// first descriptor of the message's fd list, as they lie in its mapping.
Result<std::shared_ptr<const std::span<const std::uint8_t>>> read_write_bytes(NativeWindow& window,
                                                                             WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return fail("invalid args: the write's bytes are missing");
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return fail("invalid args: the write's bytes are missing");
    auto block = window.write_blocks->map(fd, kMaxWriteBytes);
    ::close(fd);
    if (!block) return fail("invalid args: the write's data is " + block.error());
    struct Held {
        std::shared_ptr<const platform::SharedBlock> block;
        std::span<const std::uint8_t> bytes;
    };
    auto held = std::make_shared<Held>(Held{*block, (*block)->bytes()});
    return std::shared_ptr<const std::span<const std::uint8_t>>(held, &held->bytes);
}

void run_call(NativeWindow* window, WebKitUserMessage* message) {
    GtkShellImpl& shell = *window->shell;
    auto responder = std::make_shared<MessageResponder>(shell, message, window->answer_pool);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssys)"))) {
        responder->answer(fail("invalid args: the message is no bridge request"));
        return;
    }
    const char* document = nullptr;
    const char* text = nullptr;
    guint8 data_kind = kDataNone;
    const char* data_text = nullptr;
    g_variant_get(parameters, "(&s&sy&s)", &document, &text, &data_kind, &data_text);

    Result<BridgeRequest> request = parse_bridge_request(text);
    if (!request) {
        std::cerr << "[shell] unreadable page call in window `" << window->label << "`: " << request.error() << "\n";
        responder->answer(fail(request.error()));
        return;
    }
    // The write data the extension took out of the arguments goes back in
    // as text, or beside them as bytes for the commands that take bytes.
    std::shared_ptr<const std::span<const std::uint8_t>> write_data;
    if (data_kind != kDataNone) {
        Json* args = std::get_if<Json>(&request->payload);
        if (args == nullptr || !args->is_object()) {
            responder->answer(fail("invalid args: the message is no bridge request"));
            return;
        }
        if (data_kind == kDataBytes) {
            auto bytes = read_write_bytes(*window, message);
            if (!bytes) {
                responder->answer(fail(bytes.error()));
                return;
            }
            if (takes_write_bytes(request->command)) write_data = std::move(*bytes);
            else (*args)["dataBase64"] = base64::encode(**bytes);
        } else {
            (*args)["dataBase64"] = std::string(data_text);
        }
    }

    // Judged by the document that made the call, whatever the webview has
    // committed since.
    if (auto allowed = check_access(shell, request->command, *window, document); !allowed) {
        responder->answer(fail(allowed.error()));
        return;
    }

    const std::string command = request->command;
    CommandCall call{window->label, request->command, std::move(request->payload), responder, std::move(write_data)};
    bool handled = false;
    if (command.starts_with("plugin:")) {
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
            window->answer_pool->release(g_variant_get_uint32(parameters));
        }
        return TRUE;
    }
    return FALSE;
}

// The ended process's slots are never filled again: a new process gets a
// new pool.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<NativeWindow*>(data)->answer_pool = std::make_shared<platform::SharedBytesPool>();
}

}  // namespace

void attach_bridge_channel(NativeWindow* window) {
    g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), window);
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
}

}  // namespace mv::shell::gtk
