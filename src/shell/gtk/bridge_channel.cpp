// The UI-process end of the bridge: page calls arrive as user messages from
// the web-process extension on the webview that shows the page, are checked
// by the caller's window and document address, and go to the shell's own
// commands or to the command handler; answers go back as replies.
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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
        if (answer && answer->is_binary() && send_bytes(answer->get_binary())) return;
        send(answer_envelope(answer));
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
};

bool takes_write_bytes(std::string_view command) {
    return command == "desktop_download_write" || command == "desktop_clipboard_receive_write";
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// The decoded write bytes the extension put in the message's memfd.
Result<Bytes> read_write_bytes(WebKitUserMessage* message) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return fail("invalid args: the write's bytes are missing");
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return fail("invalid args: the write's bytes are missing");
    struct stat info {};
    Bytes bytes;
    bool ok = fstat(fd, &info) == 0 && info.st_size >= 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) ok = false;
            else done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return fail("invalid args: the write's bytes cannot be read");
    return bytes;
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
    std::shared_ptr<const Bytes> write_data;
    if (data_kind != kDataNone) {
        Json* args = std::get_if<Json>(&request->payload);
        if (args == nullptr || !args->is_object()) {
            responder->answer(fail("invalid args: the message is no bridge request"));
            return;
        }
        if (data_kind == kDataBytes) {
            auto bytes = read_write_bytes(message);
            if (!bytes) {
                responder->answer(fail(bytes.error()));
                return;
            }
            if (takes_write_bytes(request->command)) write_data = std::make_shared<const Bytes>(std::move(*bytes));
            else (*args)["dataBase64"] = base64::encode(*bytes);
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
