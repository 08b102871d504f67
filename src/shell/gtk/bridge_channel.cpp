// The UI-process end of the bridge: page calls arrive as user messages from
// the web-process extension on the webview that shows the page, are checked
// by the caller's window and document address, and go to the shell's own
// commands or to the command handler; answers go back as replies.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "permissions/access.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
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
    MessageResponder(GtkShellImpl& shell, WebKitUserMessage* message)
        : shell_(shell), message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

    ~MessageResponder() override {
        if (!answered_.exchange(true)) send(answer_envelope(fail(kNoAnswer)));
        WebKitUserMessage* message = message_;
        if (shell_.on_ui_thread()) g_object_unref(message);
        else (void)shell_.post([message] { g_object_unref(message); });
    }

    void answer(const Answer& answer) override {
        if (answered_.exchange(true)) return;
        if (answer && is_bytes_answer(*answer) && send_bytes(answer->get_binary())) return;
        send(answer_envelope(answer));
    }

private:
    // A bytes answer: the bytes go over in a memfd of the pool; the
    // extension makes the Base64 text the page receives. False when no memfd
    // could be had (the caller then sends the text).
    bool send_bytes(const Bytes& bytes) {
        auto filled = shell_.bulk_slots().fill(bytes);
        if (!filled) {
            std::cerr << "[shell] bulk answer sent as text: " << filled.error() << "\n";
            return false;
        }
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), fd = filled->fd, slot = filled->slot,
                      length = static_cast<guint64>(bytes.size())] {
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
            webkit_user_message_send_reply(
                message, webkit_user_message_new_with_fd_list(kBytesMessage, g_variant_new("(tu)", length, slot), fds));
            g_object_unref(fds);
            g_object_unref(message);
        };
        if (shell_.on_ui_thread()) reply();
        else if (!shell_.post(reply)) {
            ::close(filled->fd);
            shell_.bulk_slots().release(filled->slot);
        }
        return true;
    }

    void send(std::string envelope) {
        if (envelope.size() >= kEnvelopeAsBytesFrom && send_envelope_bytes(envelope)) return;
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), envelope = std::move(envelope)] {
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(kAnswerMessage, g_variant_new_string(envelope.c_str())));
            g_object_unref(message);
        };
        if (shell_.on_ui_thread()) reply();
        else (void)shell_.post(std::move(reply));
    }

    // A large envelope goes over as bytes in a memfd of its own (freed once
    // both sides have closed it): a GVariant string would be validated as
    // UTF-8 on both sides and converted again in the web process. False when
    // no memfd could be had (the caller then sends the string).
    bool send_envelope_bytes(const std::string& envelope) {
        const int fd = memfd_create("mirovane-envelope", MFD_CLOEXEC);
        bool written = fd >= 0;
        for (std::size_t done = 0; written && done < envelope.size();) {
            const ssize_t n = ::write(fd, envelope.data() + done, envelope.size() - done);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        if (!written) {
            std::cerr << "[shell] large answer sent as text: memfd: " << std::strerror(errno) << "\n";
            if (fd >= 0) ::close(fd);
            return false;
        }
        auto reply = [message = WEBKIT_USER_MESSAGE(g_object_ref(message_)), fd,
                      length = static_cast<guint64>(envelope.size())] {
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
            webkit_user_message_send_reply(
                message, webkit_user_message_new_with_fd_list(kEnvelopeMessage, g_variant_new("t", length), fds));
            g_object_unref(fds);
            g_object_unref(message);
        };
        if (shell_.on_ui_thread()) reply();
        else if (!shell_.post(reply)) ::close(fd);
        return true;
    }

    GtkShellImpl& shell_;
    WebKitUserMessage* message_;
    std::atomic<bool> answered_{false};
};

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

constexpr const char* kNoRequest = "invalid args: the message is no bridge request";

// The decoded write bytes the extension put in a memfd; fd is the reader's
// own descriptor (-1: the message carried none).
Result<Bytes> read_write_bytes(int fd) {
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
    if (!ok) return fail("invalid args: the write's bytes cannot be read");
    return bytes;
}

// What a call carries beside its name, kept unread until the command runs
// (on the UI thread, a worker or the calling page's lane): the message's
// parameters, which are immutable and readable from any thread, and the
// write's memfd.
class UnreadPayload {
public:
    UnreadPayload(GVariant* parameters, int write_fd)
        : parameters_(g_variant_ref(parameters)), write_fd_(write_fd) {}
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
                auto bytes = read_write_bytes(write_fd_);
                if (!bytes) return fail(bytes.error());
                if (takes_write_bytes(call.command)) call.write_data = std::make_shared<const Bytes>(std::move(*bytes));
                else (*args)["dataBase64"] = base64::encode(*bytes);
            } else {
                (*args)["dataBase64"] = std::string(data_text);
            }
        }
        call.payload = std::move(*payload);
        return {};
    }

private:
    GVariant* parameters_;
    int write_fd_;
};

// The reader's own copy of the write's memfd, or -1.
int write_fd_of(WebKitUserMessage* message, guint8 data_kind) {
    if (data_kind != kDataBytes) return -1;
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return -1;
    return g_unix_fd_list_get(fds, 0, nullptr);
}

void run_call(NativeWindow* window, WebKitUserMessage* message) {
    GtkShellImpl& shell = *window->shell;
    auto responder = std::make_shared<MessageResponder>(shell, message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallParameters))) {
        responder->answer(fail(kNoRequest));
        return;
    }
    const char* document = nullptr;
    const char* command = nullptr;
    guint8 data_kind = kDataNone;
    g_variant_get(parameters, "(&s&ssys)", &document, &command, nullptr, &data_kind, nullptr);

    // The name alone decides, before anything else is read; judged by the
    // document that made the call, whatever the webview has committed since.
    if (auto allowed = check_access(shell, command, *window, document); !allowed) {
        responder->answer(fail(allowed.error()));
        return;
    }

    CommandCall call{window->label, command, Json::object(), responder};
    call.lane = std::to_string(window->instance) + ' ' + document;
    // Off the UI thread, when queued work starts: by the same caller, and
    // never for a window that has gone.
    call.recheck = [&authority = shell.authority(), alive = std::weak_ptr<const bool>(window->alive),
                    label = window->label, command = std::string(command),
                    document = std::string(document)]() -> Status {
        if (alive.expired()) return fail(permissions::not_allowed(command));
        return check_access(authority, command, label, document);
    };
    call.read_payload = [payload = std::make_shared<const UnreadPayload>(parameters, write_fd_of(message, data_kind))](
                            CommandCall& call) { return payload->read_into(call); };

    bool handled = false;
    if (call.command.starts_with("plugin:")) {
        // The shell's own commands run here, on the UI thread.
        auto read = std::exchange(call.read_payload, nullptr);
        if (Status ready = read(call); !ready) {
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
        if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32)) {
            window->shell->bulk_slots().release(g_variant_get_uint32(parameters));
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void attach_bridge_channel(NativeWindow* window) {
    g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), window);
}

}  // namespace mv::shell::gtk
