// The native end of the bridge: page calls arrive on the webview's script
// message channel, are checked, and go to the shell's own commands or to the
// command handler; answers go back as envelopes.
#include <atomic>
#include <iostream>

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// A page holds at most this many unanswered dropped calls; older ones are
// let go (WebKit then settles them itself).
constexpr std::size_t kMaxDroppedReplies = 256;

// Answers one page call once, from any thread: the reply is handed to the UI
// thread, where WebKit objects live.
class ReplyResponder final : public Responder {
public:
    ReplyResponder(GtkShellImpl& shell, WebKitScriptMessageReply* reply, JSCContext* context)
        : shell_(shell), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~ReplyResponder() override {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        auto release = [reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (shell_.on_ui_thread()) release();
        else (void)shell_.post(release);
    }

    void answer(const Answer& answer) override {
        if (answered_.exchange(true)) return;
        std::string envelope = answer_envelope(answer);
        if (shell_.on_ui_thread()) {
            send(std::move(envelope));
            return;
        }
        // The responder may be gone by the time the UI thread runs this, so
        // the closure holds its own references.
        WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
        JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
        (void)shell_.post([reply, context, envelope = std::move(envelope)] {
            send_reply(reply, context, envelope);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    static void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
        JSCValue* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
    void send(std::string envelope) { send_reply(reply_, context_, envelope); }

    GtkShellImpl& shell_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

void drop_call(NativeWindow* window, WebKitScriptMessageReply* reply, const char* why) {
    std::cerr << "[shell] dropped a page call in window `" << window->label << "`: " << why << "\n";
    if (window->dropped_replies.size() >= kMaxDroppedReplies) {
        webkit_script_message_reply_unref(window->dropped_replies.front());
        window->dropped_replies.erase(window->dropped_replies.begin());
    }
    window->dropped_replies.push_back(webkit_script_message_reply_ref(reply));
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    GtkShellImpl& shell = *window->shell;

    if (!jsc_value_is_string(value)) {
        drop_call(window, reply, "the message is not text");
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    Result<BridgeRequest> request = parse_bridge_request(text);
    g_free(text);
    if (!request) {
        drop_call(window, reply, "the message is no bridge request");
        return TRUE;
    }
    if (request->key != shell.invoke_key()) {
        drop_call(window, reply, "the invoke key does not match");
        return TRUE;
    }
    // A call still in flight from a document that has since been replaced
    // (another origin may have committed meanwhile) is not the new page's.
    if (!same_origin(request->document_url, window->committed_url)) {
        drop_call(window, reply, "the calling document is no longer shown");
        return TRUE;
    }

    auto responder = std::make_shared<ReplyResponder>(shell, reply, jsc_value_get_context(value));
    if (auto allowed = check_access(shell, request->command, *window); !allowed) {
        responder->answer(fail(allowed.error()));
        return TRUE;
    }

    const std::string command = request->command;
    CommandCall call{window->label, request->command, std::move(request->payload), responder};
    bool handled = false;
    if (command.starts_with("plugin:")) {
        handled = run_shell_command(shell, *window, std::move(call));
    } else if (shell.command_handler()) {
        handled = shell.command_handler()(std::move(call));
    }
    if (!handled) responder->answer(fail(not_found(command)));
    return TRUE;
}

}  // namespace

void attach_bridge_channel(NativeWindow* window) {
    g_signal_connect(window->content, (std::string("script-message-with-reply-received::") + kChannelName).c_str(),
                     G_CALLBACK(on_message), window);
    webkit_user_content_manager_register_script_message_handler_with_reply(window->content, kChannelName, nullptr);
}

}  // namespace mv::shell::gtk
