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
#include <cmath>
#include <optional>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/link_policy.hpp"
#include "shell/window_size.hpp"

namespace mv::shell::gtk {

namespace {

// Argument reading for these commands, worded like every other command's.
class Args {
public:
    explicit Args(const CommandCall& call) : call_(call) {}

    Result<std::optional<const Json*>> value(std::string_view key, bool required) const {
        if (std::holds_alternative<Bytes>(call_.payload)) {
            return invalid(key, "command " + call_.command + " expected a value for key " + std::string(key) +
                                    " but the IPC call used a bytes payload");
        }
        const Json& object = std::get<Json>(call_.payload);
        const Json* found = nullptr;
        if (object.is_object()) {
            if (auto it = object.find(key); it != object.end()) found = &*it;
        }
        if (found == nullptr || (!required && found->is_null())) {
            if (required) return invalid(key, "command " + call_.command + " missing required key " + std::string(key));
            return std::optional<const Json*>{};
        }
        return std::optional<const Json*>{found};
    }

    Result<std::optional<std::string>> text(std::string_view key, bool required) const {
        auto found = value(key, required);
        if (!found) return fail(found.error());
        if (!*found) return std::optional<std::string>{};
        if (!(**found)->is_string()) return invalid(key, "invalid type: expected a string");
        return std::optional<std::string>{(**found)->get<std::string>()};
    }

    Result<std::optional<double>> number(std::string_view key) const {
        auto found = value(key, false);
        if (!found) return fail(found.error());
        if (!*found) return std::optional<double>{};
        if (!(**found)->is_number()) return invalid(key, "invalid type: expected a number");
        return std::optional<double>{(**found)->get<double>()};
    }

    Result<std::optional<bool>> boolean(std::string_view key) const {
        auto found = value(key, false);
        if (!found) return fail(found.error());
        if (!*found) return std::optional<bool>{};
        if (!(**found)->is_boolean()) return invalid(key, "invalid type: expected a boolean");
        return std::optional<bool>{(**found)->get<bool>()};
    }

    Result<std::uint64_t> id(std::string_view key) const {
        auto found = value(key, true);
        if (!found) return fail(found.error());
        if (!(**found)->is_number_unsigned()) return invalid(key, "invalid type: expected an unsigned integer");
        return (**found)->get<std::uint64_t>();
    }

private:
    std::unexpected<std::string> invalid(std::string_view key, const std::string& reason) const {
        return fail("invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + reason);
    }
    const CommandCall& call_;
};

Answer event_listen(GtkShellImpl& shell, NativeWindow& caller, const Args& args) {
    auto event = args.text("event", true);
    if (!event) return fail(event.error());
    return OrderedJson(shell.listeners().add(caller.label, **event));
}

Answer event_unlisten(GtkShellImpl& shell, NativeWindow& caller, const Args& args) {
    auto event = args.text("event", true);
    if (!event) return fail(event.error());
    auto id = args.id("id");
    if (!id) return fail(id.error());
    shell.listeners().remove(caller.label, **event, *id);
    return OrderedJson(nullptr);
}

Result<int> size_arg(const Args& args, std::string_view key, int fallback) {
    auto number = args.number(key);
    if (!number) return fail(number.error());
    if (!*number) return fallback;
    if (!std::isfinite(**number) || **number < 1 || **number > 100000) {
        return fail("invalid args `" + std::string(key) + "`: the size must be between 1 and 100000");
    }
    return clamp_window_size(**number);
}

Answer create_window(GtkShellImpl& shell, const Args& args) {
    auto label = args.text("label", true);
    if (!label) return fail(label.error());
    if (!is_valid_window_label(**label)) {
        return fail("window labels may only hold ASCII letters, digits, `-`, `/`, `:` and `_`");
    }
    auto url = args.text("url", false);
    if (!url) return fail(url.error());
    auto title = args.text("title", false);
    if (!title) return fail(title.error());
    auto width = size_arg(args, "width", 800);
    if (!width) return fail(width.error());
    auto height = size_arg(args, "height", 600);
    if (!height) return fail(height.error());
    auto min_width = args.number("minWidth");
    if (!min_width) return fail(min_width.error());
    auto min_height = args.number("minHeight");
    if (!min_height) return fail(min_height.error());
    auto center = args.boolean("center");
    if (!center) return fail(center.error());

    WindowSpec spec;
    spec.label = **label;
    spec.title = title->value_or("");
    spec.width = *width;
    spec.height = *height;
    if (*min_width) spec.min_width = clamp_min_window_size(**min_width);
    if (*min_height) spec.min_height = clamp_min_window_size(**min_height);
    spec.center = center->value_or(false);
    const std::string first_page = url->value_or("about:blank");
    if (first_page == "about:blank") {
        spec.url = first_page;
    } else {
        switch (classify_page_target(first_page)) {
            case PageTarget::Remote: spec.url = first_page; break;
            case PageTarget::Local: spec.url = shell.local_page_url(first_page); break;
            case PageTarget::Refused: return fail("a window may only show an http, https or local page");
        }
    }
    if (auto built = shell.build_window(std::move(spec)); !built) return fail(built.error());
    return OrderedJson(nullptr);
}

Answer close_window(GtkShellImpl& shell, NativeWindow& caller, const Args& args) {
    auto label = args.text("label", false);
    if (!label) return fail(label.error());
    if (auto closed = shell.close(label->value_or(caller.label)); !closed) return fail(closed.error());
    return OrderedJson(nullptr);
}

}  // namespace

Result<ReadyEvent> ready_event_emit(const CommandCall& call) {
    const Args args(call);
    auto event = args.text("event", true);
    if (!event) return fail(event.error());
    if (is_shell_event(**event)) return fail("the event `" + **event + "` is raised only by the client");
    auto payload = args.value("payload", false);
    if (!payload) return fail(payload.error());
    // The payload as it is, never copied: it may be large.
    auto message = *payload ? EventMessage::of(**event, ***payload) : EventMessage::of(**event, Json(nullptr));
    return ReadyEvent{std::move(**event), std::move(message)};
}

void finish_event_emit(GtkShellImpl& shell, const Result<ReadyEvent>& ready, const CommandCall& call) {
    if (!ready) {
        call.answer(fail(ready.error()));
        return;
    }
    shell.deliver_event(ready->event, *ready->message);
    call.answer(OrderedJson(nullptr));
}

bool run_shell_command(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call) {
    const Args args(call);
    const std::string& key = call.command;
    if (key == "plugin:event|listen") call.answer(event_listen(shell, caller, args));
    else if (key == "plugin:event|unlisten") call.answer(event_unlisten(shell, caller, args));
    else if (key == kEventEmitCommand) finish_event_emit(shell, ready_event_emit(call), call);
    else if (key == "plugin:window|create" || key == "plugin:webview|create_webview_window") {
        call.answer(create_window(shell, args));
    } else if (key == "plugin:window|close") call.answer(close_window(shell, caller, args));
    else if (key == "plugin:window|set_focus") {
        auto label = args.text("label", false);
        if (!label) {
            call.answer(fail(label.error()));
        } else {
            auto responder = call.responder;
            shell.focus_with_answer(label->value_or(caller.label), [responder](Status done) {
                if (done) responder->answer(OrderedJson(nullptr));
                else responder->answer(fail(done.error()));
            });
        }
    }
    else if (key == "plugin:webview|clear_all_browsing_data") {
        auto responder = call.responder;
        shell.clear_all_browsing_data([responder](Status done) {
            if (done) responder->answer(OrderedJson(nullptr));
            else responder->answer(fail(done.error()));
        });
    } else if (key == "plugin:shell|open") {
        auto url = args.text("url", true);
        if (!url) {
            call.answer(fail(url.error()));
        } else if (!is_openable_link(**url)) {
            call.answer(fail("only http, https, mailto and tel links can be opened"));
        } else {
            auto responder = call.responder;
            shell.open_with_system(**url, [responder](Status done) {
                if (done) responder->answer(OrderedJson(nullptr));
                else responder->answer(fail(done.error()));
            });
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace mv::shell::gtk
