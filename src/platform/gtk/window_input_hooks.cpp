#include "platform/gtk/window_input_hooks.hpp"

namespace mv::platform {

WindowInputHooks::WindowInputHooks(WindowInputActions actions)
    : input_{[wants = std::move(actions.wants_input)](guint signal) {
                 return wants(signal == g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET));
             },
             std::move(actions.after_input),
             {}},
      at_focus_out_(std::move(actions.at_focus_out)) {
    for (const char* signal : {"focus-in-event", "key-press-event", "button-press-event"}) hook(signal, input_);
    const guint focus_out = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET);
    hooks_.emplace_back(focus_out, g_signal_add_emission_hook(focus_out, 0, on_focus_out, this, nullptr));
}

WindowInputHooks::~WindowInputHooks() {
    for (auto [signal, id] : hooks_) g_signal_remove_emission_hook(signal, id);
    withdraw(input_.idle);
}

void WindowInputHooks::hook(const char* signal, Deferred& deferred) {
    const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
    hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, on_emission, &deferred, nullptr));
}

gboolean WindowInputHooks::on_emission(GSignalInvocationHint* hint, guint, const GValue*, gpointer data) {
    auto* deferred = static_cast<Deferred*>(data);
    if (deferred->wanted(hint->signal_id) && !deferred->idle) {
        // After the event's own handlers and the redraws they asked for.
        deferred->idle = post_to_ui_thread(
            [deferred] {
                deferred->idle.reset();  // input during the run asks for another
                deferred->run();
            },
            G_PRIORITY_DEFAULT_IDLE);
    }
    return TRUE;  // stay hooked
}

gboolean WindowInputHooks::on_focus_out(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
    // A window's own focus loss, not a move of the focus within it.
    if (GTK_IS_WINDOW(g_value_get_object(&params[0]))) static_cast<WindowInputHooks*>(self)->at_focus_out_();
    return TRUE;  // stay hooked
}

}  // namespace mv::platform
