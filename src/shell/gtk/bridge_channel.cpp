// The UI-process end of the bridge: page calls arrive as user messages from
// the web-process extension on the webview that shows the page, are checked
// by the caller's window and document address (of the origin of the page the
// view has committed), and go to the shell's own commands or to the command
// handler. Their answers leave through a MessageResponder.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "permissions/access.hpp"
#include "platform/runtime.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/call_order.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/message_responder.hpp"
#include "shell/gtk/unread_payload.hpp"
#include "shell/page_origin.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// The calling document as the access check takes it: the address the web
// process names, if it is of the origin of the page the view has committed;
// else none, which matches no grant. A web process running hostile content
// could name any address. Read at a document's first call and kept while
// the window's committed page stays, so that a call reads no address.
const CallingDocument& calling_document(NativeWindow& window, const char* named) {
    if (window.calling_document && window.calling_document->named == named) return *window.calling_document;
    std::string address;
    const std::string& committed = shown_document_uri(window);
    if (is_of_committed_origin(named, committed)) {
        address = named;
    } else {
        std::cerr << "[shell] a call in window `" << window.label << "` names a document of "
                  << sent_text_in_log(page_origin(named).value_or("no origin")) << " while the window shows "
                  << sent_text_in_log(page_origin(committed).value_or("no origin"))
                  << ": judged as from no document\n";
    }
    auto caller = page_caller(window.label, address);
    return window.calling_document.emplace(CallingDocument{named, std::move(address), std::move(caller)});
}

// Runs a call whose rights were checked: the shell's own commands here,
// on the UI thread, the others where the command handler sends them (which
// takes the call; the shell's own commands leave it to the caller).
void run_checked_call(GtkShellImpl& shell, NativeWindow& window, CommandCall& call) {
    const auto responder = call.responder;
    const std::string command = call.command;
    bool handled = false;
    if (call.command.starts_with("plugin:")) {
        if (Status ready = call.read_payload_now(); !ready) {
            responder->answer(fail(ready.error()));
            return;
        }
        handled = run_shell_command(shell, window, call);
    } else if (shell.command_handler()) {
        handled = shell.command_handler()(std::move(call));
    }
    if (!handled) responder->answer(fail(not_found(command)));
}

// A large call as a worker read it, with what the UI thread is handed of
// it: for an emit, its event and message made ready.
struct LargeCall {
    CommandCall call;
    std::optional<Result<ReadyEvent>> event;
};

// What is left of a large call once the UI thread is done with it (its
// parsed arguments, an emit's message) is dropped on a worker: freeing a
// large value takes as long as building it.
void drop_off_ui_thread(LargeCall& spent) {
    runtime::spawn([spent = std::make_shared<LargeCall>(std::move(spent))] {});
}

// A call whose arguments are large: a worker reads and parses them (and
// makes an emit's message), then the call goes on on the UI thread as any
// other, if its window still shows the calling document and its rights
// still hold.
void read_apart(GtkShellImpl& shell, const std::string& label, std::uint64_t instance, CommandCall call,
                CallOrder::Resume resume) {
    auto held = std::make_shared<LargeCall>(LargeCall{std::move(call), std::nullopt});
    runtime::spawn([&shell, label, instance, held, resume = std::move(resume)] {
        const Status ready = held->call.read_payload_now();
        if (ready && held->call.command == kEventEmitCommand) {
            held->event = ready_event_emit(held->call);
            held->call.payload = Json();
        }
        const Status posted = shell.post([&shell, label, instance, held, ready, resume] {
            resume([&] {
                NativeWindow* now = shell.find_window(label);
                if (now != nullptr && now->instance != instance) now = nullptr;
                Status allowed = ready;
                if (allowed) {
                    allowed = now != nullptr && held->call.recheck
                                  ? held->call.recheck()
                                  : Status(fail(permissions::not_allowed(held->call.command)));
                }
                if (!allowed) {
                    held->call.answer(fail(allowed.error()));
                } else if (held->event) {
                    finish_event_emit(shell, *held->event, held->call);
                } else {
                    run_checked_call(shell, *now, held->call);
                }
                drop_off_ui_thread(*held);
            });
        });
        (void)posted;  // the event loop has ended: nobody waits for the answer
    });
}

// How the window's calls start, in the order its page made them: one that
// waited behind a large call has its rights checked again first, as the
// document may have lost them meanwhile.
CallOrder::Steps call_steps(NativeWindow& window) {
    GtkShellImpl& shell = *window.shell;
    return CallOrder::Steps{
        .start =
            [&shell, &window](CommandCall& call, bool waited) {
                if (waited) {
                    const Status allowed =
                        call.recheck ? call.recheck() : Status(fail(permissions::not_allowed(call.command)));
                    if (!allowed) {
                        std::cerr << "[shell] " << sent_text_in_log(call.command) << " from window `" << window.label
                                  << "` refused when its turn came: " << sent_text_in_log(allowed.error()) << "\n";
                        call.answer(fail(allowed.error()));
                        return;
                    }
                }
                run_checked_call(shell, window, call);
            },
        .read_apart = [&shell, label = window.label, instance = window.instance](
                          CommandCall call, CallOrder::Resume resume) {
            read_apart(shell, label, instance, std::move(call), std::move(resume));
        },
        .refuse = [](const CommandCall& call) { call.answer(fail(permissions::not_allowed(call.command))); },
    };
}

void run_call(NativeWindow* window, WebKitUserMessage* message) {
    GtkShellImpl& shell = *window->shell;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Whatever a web process sends, its fields are bounded before any of
    // them is read: a name is copied, compared and logged below.
    if (const char* refusal = oversized_call_field(parameters)) {
        std::cerr << "[shell] a call from window `" << window->label << "` refused: " << refusal << "\n";
        MessageResponder(shell, message, window->bridge_memory.answer_pool()).answer(fail(refusal));
        return;
    }
    const std::optional<CallFields> fields = read_call_head(parameters);
    if (!fields) {
        MessageResponder(shell, message, window->bridge_memory.answer_pool()).answer(fail(kNoRequest));
        return;
    }
    const std::uint64_t sender = fields->sender;
    const char* named = fields->document_address;
    const char* command = fields->command;
    // Another page of the view (a new web process) holds none of the
    // blocks the earlier one was sent.
    window->bridge_memory.serve(sender);
    const CallingDocument& document = calling_document(*window, named);
    auto responder = std::make_shared<MessageResponder>(shell, message, window->bridge_memory.answer_pool());

    // The name alone decides, before anything else is read; judged by the
    // document that made the call.
    if (auto allowed = check_access(shell.authority(), command, *document.caller); !allowed) {
        std::cerr << "[shell] " << sent_text_in_log(command) << " from window `" << window->label
                  << "` refused: " << sent_text_in_log(allowed.error()) << " (document of "
                  << sent_text_in_log(page_origin(document.address).value_or("no origin")) << ")\n";
        responder->answer(fail(allowed.error()));
        return;
    }

    // The document the window shows as the call arrives: its calls queue in
    // a lane of their own, which a later document of the window never waits
    // behind, even at the same address (a reload).
    const DocumentId shown = window->shown_document_id();
    CommandCall call{window->label, command, Json::object(), responder};
    call.document = shown;
    // Off the UI thread, when queued work starts: by the same caller, and
    // never for a window that has gone or left the calling document.
    call.recheck = [&authority = shell.authority(), commits = std::weak_ptr(window->commits), shown,
                    command = std::string(command), caller = document.caller]() -> Status {
        const auto now = commits.lock();
        if (!now || now->load() != shown.commit) return fail(permissions::not_allowed(command));
        return check_access(authority, command, *caller);
    };
    auto payload = UnreadPayload::of(message, *window->bridge_memory.write_blocks());
    // Read on this thread, so bounded before: a web process may send them
    // past what its page was allowed.
    if (takes_short_arguments(command) && payload->size() > kMaxShellArguments) {
        responder->answer(fail(kShellArgumentsTooLarge));
        return;
    }
    call.unread_bytes = payload->size();
    call.read_payload = [payload](CommandCall& call) { return payload->read_into(call); };
    // Large arguments, or bytes past what the UI thread reads, are read off
    // it; the document's calls still start in the order the page made them.
    window->call_order->arrive(std::move(call),
                               payload->large() || payload->size() > kMostReadOnUiThread);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, kCallMessage) == 0 || g_strcmp0(name, kLargeCallMessage) == 0) {
        run_call(window, message);
        return TRUE;
    }
    if (g_strcmp0(name, kLabelMessage) == 0) {
        webkit_user_message_send_reply(
            message, webkit_user_message_new(kAnswerMessage, text_parameters(window->label.c_str())));
        return TRUE;
    }
    if (g_strcmp0(name, kReleaseMessage) == 0) {
        // Only a slot this view's pool has shared with the page it serves
        // is freed.
        const std::optional<ReleaseFields> release = read_release(webkit_user_message_get_parameters(message));
        if (release && window->bridge_memory.serves(release->sender)) {
            window->bridge_memory.answer_pool()->release(release->slot);
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Nothing the ended process was lent or sent is used again.
void bridge_process_ended(NativeWindow& window) { window.bridge_memory.start_afresh(); }

// A new document in the main frame: the earlier one's queued calls are
// refused when their turn comes, calling documents are judged afresh
// against the new page, and the shared memory the earlier document held is
// given back once its calls still on their way are done (the new document
// sends under a number of its own). Also for a window's first view and for
// every view that takes its place: a new view has shown no document yet and
// shares no memory with the view before.
void bridge_document_committed(NativeWindow& window) {
    window.calling_document.reset();
    window.shell->document_ends(window);
    ++*window.commits;
    window.call_order->document_left();
    window.bridge_memory.start_afresh();
}

void attach_bridge_channel(NativeWindow* window) {
    window->call_order = std::make_unique<CallOrder>(call_steps(*window));
    bridge_document_committed(*window);
    g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), window);
}

}  // namespace mv::shell::gtk
