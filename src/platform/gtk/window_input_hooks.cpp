#include "platform/gtk/window_input_hooks.hpp"

namespace mv::platform {

WindowInputHooks::WindowInputHooks(WindowInputActions actions)
    : input_{std::move(actions.wants_input), std::move(actions.after_input)},
      focus_out_{[] { return true; }, std::move(actions.after_focus_out)} {
    for (const char* signal : {"focus-in-event", "key-press-event", "button-press-event"}) hook(signal, input_);
    hook("focus-out-event", focus_out_);
}

WindowInputHooks::~WindowInputHooks() {
    for (auto [signal, id] : hooks_) g_signal_remove_emission_hook(signal, id);
    for (Deferred* deferred : {&input_, &focus_out_})
        if (deferred->idle != 0) g_source_remove(deferred->idle);
}

void WindowInputHooks::hook(const char* signal, Deferred& deferred) {
    const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
    hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, on_emission, &deferred, nullptr));
}

gboolean WindowInputHooks::on_emission(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
    auto* deferred = static_cast<Deferred*>(data);
    if (deferred->idle == 0 && deferred->wanted()) {
        deferred->idle = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* deferred = static_cast<Deferred*>(data);
                deferred->idle = 0;
                deferred->run();
                return G_SOURCE_REMOVE;
            },
            deferred);
    }
    return TRUE;  // stay hooked
}

}  // namespace mv::platform
