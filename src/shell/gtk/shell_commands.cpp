// The shell's own commands, called by pages under "plugin:" keys:
//   plugin:event|listen            {event}                 -> listener id
//   plugin:event|unlisten          {event, id}             -> null
//   plugin:event|emit              {event, payload?}       -> null
//   plugin:window|create           {label, url?, title?, width?, height?,
//                                   minWidth?, minHeight?, center?}  -> null
//   plugin:webview|create_webview_window  (the same arguments)     -> null
//   plugin:window|close            {label?}  (default: the caller's window) -> null
//   plugin:window|set_focus        {label?}                -> null
//   plugin:webview|clear_all_browsing_data                  -> null
//   plugin:shell|open              {url}                   -> null
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string_view>

#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/link_policy.hpp"
#include "shell/shell_command_names.hpp"
#include "shell/window_size.hpp"
#include "support/args.hpp"

namespace mv::shell::gtk {

namespace {

// Answers the call with null once the shell's work is done, or with what
// kept it from being done.
std::function<void(Status)> answer_when_done(const CommandCall& call) {
    // Captures its own copy of the call's responder, so it can answer after the command has
    // returned; a successful Status answers null, a failed one answers with its error.
    return [responder = call.responder](Status done) {
        if (done) responder->answer(OrderedJson(nullptr));
        else responder->answer(fail(done.error()));
    };
}

// A name the shell routes by (an event, a window label), refused in fixed
// words past its bound before it is copied, compared or answered with.
Status name_fits(const ArgReader& args, std::string_view key) {
    // An absent, null or non-string value passes here, and its error is left to the typed read
    // that follows, so only a string over kMaxNameBytes is refused.
    auto value = args.optional_value(key);
    if (value && *value != nullptr && (*value)->is_string() &&
        (*value)->get_ref<const std::string&>().size() > kMaxNameBytes) {
        return fail("invalid args `" + std::string(key) + "`: the name is longer than 1 KiB");
    }
    return {};
}

Answer event_listen(GtkShellImpl& shell, NativeWindow& caller, const ArgReader& args) {
    // Checked before text() so that an oversized name is refused before it is copied into a
    // string; the other name-reading commands here keep the same order.
    if (Status fits = name_fits(args, "event"); !fits) return fail(fits.error());
    auto event = args.text("event");
    if (!event) return fail(event.error());
    // The id that the listener registry gives back for the caller's label and this event is the
    // whole answer; unlisten takes it back with the same event.
    return OrderedJson(shell.listeners().add(caller.label, *event));
}

Answer event_unlisten(GtkShellImpl& shell, NativeWindow& caller, const ArgReader& args) {
    if (Status fits = name_fits(args, "event"); !fits) return fail(fits.error());
    auto event = args.text("event");
    if (!event) return fail(event.error());
    auto id = args.u64("id");
    if (!id) return fail(id.error());
    // The removal is keyed by the caller's own label, never by one the page sends, and the answer
    // is null whatever remove finds.
    shell.listeners().remove(caller.label, *event, *id);
    return OrderedJson(nullptr);
}

// An absent size gives the fallback, and a present one must be finite and within 1 to 100000
// before clamp_window_size sees it. For example, an absent width gives 800, while a width of 0 or
// 200000 is refused.
Result<int> size_arg(const ArgReader& args, std::string_view key, int fallback) {
    auto number = args.optional_number(key);
    if (!number) return fail(number.error());
    if (!*number) return fallback;
    // isfinite comes first because NaN fails both comparisons and would otherwise pass as in
    // range.
    if (!std::isfinite(**number) || **number < 1 || **number > 100000) {
        return fail("invalid args `" + std::string(key) + "`: the size must be between 1 and 100000");
    }
    return clamp_window_size(**number);
}

// Every argument is read and checked before the WindowSpec is filled, so a bad argument returns
// before build_window and no window is started.
Answer create_window(GtkShellImpl& shell, NativeWindow&, const ArgReader& args) {
    if (Status fits = name_fits(args, "label"); !fits) return fail(fits.error());
    auto label = args.text("label");
    if (!label) return fail(label.error());
    if (!is_valid_window_label(*label)) {
        return fail("window labels may only hold ASCII letters, digits, `-`, `/`, `:` and `_`");
    }
    auto url = args.optional_text("url");
    if (!url) return fail(url.error());
    auto title = args.optional_text("title");
    if (!title) return fail(title.error());
    auto width = size_arg(args, "width", 800);
    if (!width) return fail(width.error());
    auto height = size_arg(args, "height", 600);
    if (!height) return fail(height.error());
    // The minimum sizes get no range check here, only clamp_min_window_size below, unlike width
    // and height.
    auto min_width = args.optional_number("minWidth");
    if (!min_width) return fail(min_width.error());
    auto min_height = args.optional_number("minHeight");
    if (!min_height) return fail(min_height.error());
    auto center = args.optional_boolean("center");
    if (!center) return fail(center.error());

    WindowSpec spec;
    spec.label = *label;
    spec.title = title->value_or("");
    spec.width = *width;
    spec.height = *height;
    if (*min_width) spec.min_width = clamp_min_window_size(**min_width);
    if (*min_height) spec.min_height = clamp_min_window_size(**min_height);
    spec.center = center->value_or(false);
    // An absent url means about:blank, which is used as it is, without classify_page_target.
    const std::string first_page = url->value_or("about:blank");
    if (first_page == "about:blank") {
        spec.url = first_page;
    } else {
        // Remote addresses are kept, local ones are rewritten to the shell's own URL for them, and
        // anything else fails the call before a window is built.
        switch (classify_page_target(first_page)) {
            case PageTarget::Remote: spec.url = first_page; break;
            case PageTarget::Local: spec.url = shell.local_page_url(first_page); break;
            case PageTarget::Refused: return fail("a window may only show an http, https or local page");
        }
    }
    if (auto built = shell.build_window(std::move(spec)); !built) return fail(built.error());
    return OrderedJson(nullptr);
}

Answer close_window(GtkShellImpl& shell, NativeWindow& caller, const ArgReader& args) {
    if (Status fits = name_fits(args, "label"); !fits) return fail(fits.error());
    auto label = args.optional_text("label");
    if (!label) return fail(label.error());
    // Without a label, the caller closes its own window.
    if (auto closed = shell.close(label->value_or(caller.label)); !closed) return fail(closed.error());
    return OrderedJson(nullptr);
}

// A failure in the arguments is answered at once; otherwise the answer waits until
// focus_with_answer reports through answer_when_done's closure.
void set_focus(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call) {
    if (Status fits = name_fits(call.args(), "label"); !fits) return call.answer(fail(fits.error()));
    auto label = call.args().optional_text("label");
    if (!label) return call.answer(fail(label.error()));
    shell.focus_with_answer(label->value_or(caller.label), answer_when_done(call));
}

void clear_browsing_data(GtkShellImpl& shell, NativeWindow&, const CommandCall& call) {
    shell.clear_all_browsing_data(answer_when_done(call));
}

void open_link(GtkShellImpl& shell, NativeWindow&, const CommandCall& call) {
    auto url = call.args().text("url");
    if (!url) return call.answer(fail(url.error()));
    // The link is checked first, so a refused link never reaches open_with_system.
    if (!is_openable_link(*url)) return call.answer(fail("only http, https, mailto and tel links can be opened"));
    shell.open_with_system(*url, answer_when_done(call));
}

// A small emit, made and delivered here; a large one's message is made on
// a worker before it comes to the UI thread.
void emit_event(GtkShellImpl& shell, NativeWindow&, const CommandCall& call) {
    // Both steps run back to back here on the UI thread, and a failure from ready_event_emit is
    // carried into finish_event_emit to be answered there.
    finish_event_emit(shell, ready_event_emit(call), call);
}

// A command whose answer is ready when it returns.
template <Answer (*command)(GtkShellImpl&, NativeWindow&, const ArgReader&)>
void answer_at_once(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call) {
    // Passing the command as a template argument gives every table entry the same run signature,
    // whether it answers at once or later.
    call.answer(command(shell, caller, call.args()));
}

// Each of the shell's commands by its key; each runs on the UI thread and
// answers the call, at once or when its work is done.
struct ShellCommand {
    std::string_view key;
    void (*run)(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call);
};

// run_shell_command looks keys up here with a linear search; two keys share create_window, so both
// window-creation commands behave the same.
constexpr ShellCommand kShellCommands[] = {
    {"plugin:event|listen", answer_at_once<event_listen>},
    {"plugin:event|unlisten", answer_at_once<event_unlisten>},
    {kEventEmitCommand, emit_event},
    {"plugin:window|create", answer_at_once<create_window>},
    {"plugin:webview|create_webview_window", answer_at_once<create_window>},
    {"plugin:window|close", answer_at_once<close_window>},
    {"plugin:window|set_focus", set_focus},
    {"plugin:webview|clear_all_browsing_data", clear_browsing_data},
    {"plugin:shell|open", open_link},
};

constexpr bool runs_exactly_the_shells_commands() {
    // Checked at compile time: the table has as many entries as kShellCommandNames, and each key
    // is a shell command name that appears exactly once in the table, so a command added to one
    // list but not the other fails the build.
    if (std::size(kShellCommands) != kShellCommandNames.size()) return false;
    return std::ranges::all_of(kShellCommands, [](const ShellCommand& command) {
        return is_shell_command(command.key) &&
               std::ranges::count(kShellCommands, command.key, &ShellCommand::key) == 1;
    });
}
static_assert(runs_exactly_the_shells_commands(), "the shell runs a command not in its list, or misses one");

}  // namespace

Result<ReadyEvent> ready_event_emit(const CommandCall& call) {
    const ArgReader args = call.args();
    if (Status fits = name_fits(args, "event"); !fits) return fail(fits.error());
    auto event = args.text("event");
    if (!event) return fail(event.error());
    // Events the shell itself raises are refused, so a page cannot emit one to listeners as if it
    // came from the client.
    if (is_shell_event(*event)) return fail("the event `" + *event + "` is raised only by the client");
    auto payload = args.optional_value("payload");
    if (!payload) return fail(payload.error());
    // The payload as it is, never copied: it may be large.
    auto message = *payload ? EventMessage::of(*event, **payload) : EventMessage::of(*event, Json(nullptr));
    return ReadyEvent{std::move(*event), std::move(message)};
}

void finish_event_emit(GtkShellImpl& shell, const Result<ReadyEvent>& ready, const CommandCall& call) {
    // A failed ready result is answered with that failure, and nothing is delivered.
    if (!ready) {
        call.answer(fail(ready.error()));
        return;
    }
    // Delivery comes before the answer, so the emitter's null answer is sent only after
    // deliver_event has returned.
    shell.deliver_event(ready->event, *ready->message);
    call.answer(OrderedJson(nullptr));
}

bool run_shell_command(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call) {
    const auto command = std::ranges::find(kShellCommands, std::string_view(call.command), &ShellCommand::key);
    // False means the key is not one of the shell's commands, and the call was neither run nor
    // answered here.
    if (command == std::end(kShellCommands)) return false;
    command->run(shell, caller, call);
    return true;
}

}  // namespace mv::shell::gtk
