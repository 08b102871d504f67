#include "platform/gtk/clipboard_types_kept.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {
namespace {

using ClearTargets = void (*)(GdkDisplay*, GdkAtom);
using AddTargets = void (*)(GdkWindow*, GdkAtom, guint, GdkAtom*);

// GTK's calls into GDK's backend as it sets a selection: first the types
// are emptied (all selections' together), then the new selection's added.
constexpr const char* kClearTargets = "gdk_wayland_selection_clear_targets_libgtk_only";
constexpr const char* kAddTargets = "gdk_wayland_selection_add_targets_libgtk_only";

ClearTargets gdk_clear_targets() {
    static const auto call = reinterpret_cast<ClearTargets>(dlsym(RTLD_NEXT, kClearTargets));
    return call;
}

AddTargets gdk_add_targets() {
    static const auto call = reinterpret_cast<AddTargets>(dlsym(RTLD_NEXT, kAddTargets));
    return call;
}

struct Keeper {
    std::optional<ClipboardTypeKeeping> keeping;
    GdkDisplay* display = nullptr;
    std::vector<GdkAtom> types;              // the clipboard's, as GTK gave them
    std::optional<std::uint32_t> set_serial;  // the newest input when they were given
    bool emptied = false;                      // by another selection, not given back
    // The look once GTK has finished setting the other selection, while
    // it is pending.
    SourceRef after_other;
};

Keeper& keeper() {
    static auto* state = new Keeper;  // outlives any late GTK call
    return *state;
}

std::optional<std::uint32_t> input_serial() {
    const Keeper& state = keeper();
    return state.keeping && state.keeping->input_serial ? state.keeping->input_serial() : std::nullopt;
}

// Gives GDK the clipboard's types back, where that cannot end the source.
void restore() {
    Keeper& state = keeper();
    if (!state.emptied || !state.keeping || state.display == nullptr) return;
    // Where GTK no longer holds the clipboard, there is nothing to answer for.
    GdkWindow* owner = gdk_selection_owner_get_for_display(state.display, GDK_SELECTION_CLIPBOARD);
    if (owner == nullptr || state.types.empty()) {
        state.emptied = false;
        return;
    }
    const std::optional<std::uint32_t> now = input_serial();
    if (state.set_serial && now && *now != *state.set_serial) return;  // the owner sets it again
    const AddTargets add = gdk_add_targets();
    if (add == nullptr) return;
    state.emptied = false;
    add(owner, GDK_SELECTION_CLIPBOARD, static_cast<guint>(state.types.size()), state.types.data());
}

void after_other_selection() {
    Keeper& state = keeper();
    state.after_other.reset();
    restore();
    if (state.emptied && state.keeping && state.keeping->restore_refused) state.keeping->restore_refused();
}

void on_clear(GdkDisplay* display, GdkAtom selection) {
    Keeper& state = keeper();
    if (selection == GDK_SELECTION_CLIPBOARD) {
        // The clipboard is set anew (or given up): its types come next.
        state.types.clear();
        state.set_serial.reset();
        state.emptied = false;
        return;
    }
    if (state.types.empty()) return;
    state.display = display;
    state.emptied = true;
    // Where GTK adds no types for the other selection (it was given up),
    // nothing else comes in this dispatch: looked at once GTK is done, before
    // anything else the loop has pending.
    if (state.keeping && !state.after_other) state.after_other = post_to_ui_thread(after_other_selection, G_PRIORITY_HIGH);
}

void on_add(GdkAtom selection, guint count, const GdkAtom* types) {
    Keeper& state = keeper();
    if (selection == GDK_SELECTION_CLIPBOARD) {
        if (state.types.empty()) state.set_serial = input_serial();
        state.types.insert(state.types.end(), types, types + count);
        return;
    }
    if (state.emptied) restore();
}

}  // namespace

void keep_clipboard_types(ClipboardTypeKeeping keeping) { keeper().keeping = std::move(keeping); }

void stop_keeping_clipboard_types() {
    Keeper& state = keeper();
    state.keeping.reset();
    withdraw(state.after_other);
    state.after_other.reset();
}

}  // namespace mv::platform

// GTK calls these in GDK (a call between the two libraries, so the
// executable's definition is the one called); GDK offers no other sign that
// the one list of types it answers for was emptied.
extern "C" __attribute__((visibility("default"))) void gdk_wayland_selection_clear_targets_libgtk_only(
    GdkDisplay* display, GdkAtom selection) {
    if (const auto clear = mv::platform::gdk_clear_targets()) clear(display, selection);
    mv::platform::on_clear(display, selection);
}

extern "C" __attribute__((visibility("default"))) void gdk_wayland_selection_add_targets_libgtk_only(
    GdkWindow* window, GdkAtom selection, guint count, GdkAtom* types) {
    if (const auto add = mv::platform::gdk_add_targets()) add(window, selection, count, types);
    mv::platform::on_add(selection, count, types);
}
