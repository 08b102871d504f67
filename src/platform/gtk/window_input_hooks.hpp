#pragma once
// Input in any of our windows, seen through emission hooks on every widget:
// a focus, click or key press (on Wayland, a new input serial: the moment a
// client may set the selection), and a window's focus loss. What follows
// input runs from an idle once the event has been handled, once for a burst
// of events.
#include <gtk/gtk.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {

struct WindowInputActions {
    // Asked at a focus, click or key press (focus_in: a focus), as it is
    // handled: whether after_input is wanted.
    std::function<bool(bool focus_in)> wants_input;
    std::function<void()> after_input;
    // Run as a window loses the focus, as it is handled.
    std::function<void()> at_focus_out;
};

class WindowInputHooks {
public:
    // UI thread; the hooks stay until this ends.
    explicit WindowInputHooks(WindowInputActions actions);
    ~WindowInputHooks();
    WindowInputHooks(const WindowInputHooks&) = delete;
    WindowInputHooks& operator=(const WindowInputHooks&) = delete;

private:
    // One action run from an idle, at most one idle pending.
    struct Deferred {
        std::function<bool(guint signal)> wanted;
        std::function<void()> run;
        SourceRef idle;  // the pending run, none once it has begun
    };
    static gboolean on_emission(GSignalInvocationHint*, guint, const GValue*, gpointer deferred);
    static gboolean on_focus_out(GSignalInvocationHint*, guint, const GValue* params, gpointer self);
    void hook(const char* signal, Deferred& deferred);

    Deferred input_;
    std::function<void()> at_focus_out_;
    std::vector<std::pair<guint, gulong>> hooks_;  // signal, hook
};

}  // namespace mv::platform
