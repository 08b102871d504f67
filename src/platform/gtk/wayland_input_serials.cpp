#include "platform/gtk/wayland_input_serials.hpp"

#include <unistd.h>
#include <wayland-client.h>

#include <gdk/gdkwayland.h>

namespace mv::platform {
namespace {

WaylandInputSerials* owner_of(void* data) { return static_cast<WaylandInputSerials*>(data); }

const wl_keyboard_listener kKeyboard = {
    .keymap = [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { ::close(fd); },
    .enter = [](void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) { owner_of(data)->seen(serial); },
    .leave = [](void* data, wl_keyboard*, uint32_t serial, wl_surface*) { owner_of(data)->seen(serial); },
    .key = [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t,
              uint32_t) { owner_of(data)->seen(serial); },
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_pointer_listener kPointer = {
    .enter = [](void* data, wl_pointer*, uint32_t serial, wl_surface*, wl_fixed_t,
                wl_fixed_t) { owner_of(data)->seen(serial); },
    .leave = [](void* data, wl_pointer*, uint32_t serial, wl_surface*) { owner_of(data)->seen(serial); },
    .motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {},
    .button = [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t,
                 uint32_t) { owner_of(data)->seen(serial); },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

struct TakerSource {
    GSource base;
    WaylandInputSerials* serials;
};

GSourceFuncs taker_funcs = {
    .prepare = [](GSource* source, gint* timeout) -> gboolean {
        *timeout = -1;
        // newest() takes what has come on the queue.
        reinterpret_cast<TakerSource*>(source)->serials->newest();
        return FALSE;
    },
    .check = [](GSource*) -> gboolean { return FALSE; },
    .dispatch = [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

}  // namespace

WaylandInputSerials::WaylandInputSerials(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    wl_seat* gdk_seat = seat != nullptr ? gdk_wayland_seat_get_wl_seat(seat) : nullptr;
    if (gdk_seat == nullptr) return;
    display_ = gdk_wayland_display_get_wl_display(display);
    queue_ = wl_display_create_queue(display_);
    seat_ = static_cast<wl_seat*>(wl_proxy_create_wrapper(gdk_seat));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(seat_), queue_);
    // Only the devices GDK has: asking for one the seat lacks is an error.
    GdkDevice* keyboard = gdk_seat_get_keyboard(seat);
    if (keyboard != nullptr && gdk_wayland_device_get_wl_keyboard(keyboard) != nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
    }
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    if (pointer != nullptr && gdk_wayland_device_get_wl_pointer(pointer) != nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &kPointer, this);
    }
    taker_ = g_source_new(&taker_funcs, sizeof(TakerSource));
    reinterpret_cast<TakerSource*>(taker_)->serials = this;
    g_source_attach(taker_, nullptr);
}

WaylandInputSerials::~WaylandInputSerials() {
    if (taker_ != nullptr) {
        g_source_destroy(taker_);
        g_source_unref(taker_);
    }
    if (keyboard_ != nullptr) {
        if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard_);
        else
            wl_keyboard_destroy(keyboard_);
    }
    if (pointer_ != nullptr) {
        if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(pointer_);
        else
            wl_pointer_destroy(pointer_);
    }
    if (seat_ != nullptr) wl_proxy_wrapper_destroy(seat_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

std::optional<std::uint32_t> WaylandInputSerials::newest() {
    take_events();
    return newest_;
}

void WaylandInputSerials::seen(std::uint32_t serial) {
    // Serials grow, wrapping around; a device made now is told of the
    // focus it has with the older serial of that focus.
    if (!newest_ || static_cast<std::int32_t>(serial - *newest_) > 0) newest_ = serial;
}

void WaylandInputSerials::take_events() {
    if (queue_ != nullptr) wl_display_dispatch_queue_pending(display_, queue_);
}

}  // namespace mv::platform
