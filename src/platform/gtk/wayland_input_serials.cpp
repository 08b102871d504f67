/*
 * Keeps the serial of the newest input event from a second binding of the Wayland seat, whose
 * events go to a private event queue. The registry is fetched through a wrapper set to that queue,
 * so the seat and the keyboard, pointer and touch objects made from it all deliver their events
 * there, apart from GDK's default queue. Capability events make or give back devices, and every
 * enter, leave, key, button, down and up passes its serial to seen(). The queue is drained by
 * take_events(), which newest() calls; with a GDK display, the prepare step of a main-loop source
 * also calls it at every turn.
 */
#include "platform/gtk/wayland_input_serials.hpp"

#include <unistd.h>
#include <wayland-client.h>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

namespace mv::platform {
namespace {

WaylandInputSerials* owner_of(void* data) { return static_cast<WaylandInputSerials*>(data); }

// The client owns the keymap descriptor, so it is closed at once, since only serials are wanted.
// Modifiers and repeat info are taken but kept nowhere.
const wl_keyboard_listener kKeyboard = {
    .keymap = [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { ::close(fd); },
    .enter = [](void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) { owner_of(data)->seen(serial); },
    .leave = [](void* data, wl_keyboard*, uint32_t serial, wl_surface*) { owner_of(data)->seen(serial); },
    .key = [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t,
              uint32_t) { owner_of(data)->seen(serial); },
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

// Every entry is filled because libwayland calls whatever the listener holds for each event of the
// bound version. Motion, axis and frame events bring no serial kept here.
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

// Only down and up carry a serial; the other touch events are taken and dropped.
const wl_touch_listener kTouch = {
    .down = [](void* data, wl_touch*, uint32_t serial, uint32_t, wl_surface*, int32_t, wl_fixed_t,
               wl_fixed_t) { owner_of(data)->seen(serial); },
    .up = [](void* data, wl_touch*, uint32_t serial, uint32_t, int32_t) { owner_of(data)->seen(serial); },
    .motion = [](void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {},
    .frame = [](void*, wl_touch*) {},
    .cancel = [](void*, wl_touch*) {},
    .shape = [](void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {},
    .orientation = [](void*, wl_touch*, int32_t, wl_fixed_t) {},
};

const wl_seat_listener kSeat = {
    .capabilities = [](void* data, wl_seat*, uint32_t capabilities) { owner_of(data)->capabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

// Globals other than the seat are ignored. Every removal is passed on, and seat_removed() ignores
// names other than the bound seat's.
const wl_registry_listener kRegistry = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            if (std::strcmp(interface, wl_seat_interface.name) == 0)
                owner_of(data)->seat_announced(registry, name, version);
        },
    .global_remove = [](void* data, wl_registry*, uint32_t name) { owner_of(data)->seat_removed(name); },
};

// base must stay the first member: g_source_new returns a GSource* that is cast back to
// TakerSource*.
struct TakerSource {
    GSource base;
    WaylandInputSerials* serials;
};

// The source never becomes ready. prepare drains the queue and returns FALSE with no timeout, and
// check returns FALSE, so dispatch is never reached and the source never wakes the loop itself.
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

// Devices bound from a seat of version 3 or later are given back with
// release; older ones can only be destroyed.
template <typename Device>
void end_device(Device*& device, uint32_t release_since, void (*release)(Device*), void (*destroy)(Device*)) {
    if (device == nullptr) return;
    // The version is read from the proxy itself, which has the version its seat was bound with.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device)) >= release_since)
        release(device);
    else
        destroy(device);
    device = nullptr;
}

}  // namespace

// For a display that is not Wayland this delegates with a null wl_display, so no queue, registry
// or source is made and newest() stays empty.
WaylandInputSerials::WaylandInputSerials(GdkDisplay* display)
    : WaylandInputSerials(display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)
                              ? gdk_wayland_display_get_wl_display(display)
                              : nullptr) {
    if (display_ == nullptr) return;
    taker_ = g_source_new(&taker_funcs, sizeof(TakerSource));
    // The back-pointer is set before the source is attached, so prepare never runs with it unset.
    reinterpret_cast<TakerSource*>(taker_)->serials = this;
    g_source_attach(taker_, nullptr);
}

// The wrapper carries queue_ only for the registry request; the registry keeps that queue after
// the wrapper is destroyed. flush sends the request without waiting, and the seat global arrives
// once queue_ is dispatched.
WaylandInputSerials::WaylandInputSerials(wl_display* display) : display_(display) {
    if (display_ == nullptr) return;
    queue_ = wl_display_create_queue(display_);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry_, &kRegistry, this);
    wl_display_flush(display_);
}

// The source goes first, so no later turn drains into objects being ended. Devices end before the
// seat they came from, and the queue ends last, after every proxy on it.
WaylandInputSerials::~WaylandInputSerials() {
    if (taker_ != nullptr) {
        g_source_destroy(taker_);
        g_source_unref(taker_);
    }
    end_devices();
    if (seat_ != nullptr) {
        if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat_);
        else
            wl_seat_destroy(seat_);
    }
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

std::optional<std::uint32_t> WaylandInputSerials::newest() {
    // Draining first counts events already read from the connection but not yet dispatched on
    // queue_.
    take_events();
    return newest_;
}

void WaylandInputSerials::seen(std::uint32_t serial) {
    // Serials grow, wrapping around; a device made now is told of the
    // focus it has with the older serial of that focus.
    if (!newest_ || static_cast<std::int32_t>(serial - *newest_) > 0) newest_ = serial;
}

void WaylandInputSerials::seat_announced(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
    // Only one seat is bound at a time; further announcements are ignored until seat_removed()
    // clears seat_.
    if (seat_ != nullptr) return;
    seat_name_ = name;
    // No newer version than this library knows: the listeners cover it.
    const auto bound = std::min<std::uint32_t>(version, static_cast<std::uint32_t>(wl_seat_interface.version));
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, bound));
    // Capability events for this seat arrive on queue_, because the seat was bound through the
    // registry on it.
    wl_seat_add_listener(seat_, &kSeat, this);
}

void WaylandInputSerials::seat_removed(std::uint32_t name) {
    if (seat_ == nullptr || name != seat_name_) return;
    // The devices are ended before the seat they were made from.
    end_devices();
    if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat_);
    else
        wl_seat_destroy(seat_);
    // Clearing seat_ lets the next seat announced be bound.
    seat_ = nullptr;
}

// For example, capabilities of keyboard and pointer with a keyboard already made keeps that
// keyboard, makes a pointer, and gives back any touch.
void WaylandInputSerials::capabilities(std::uint32_t capabilities) {
    // A device the seat no longer has is given back (the compositor sends
    // it nothing more); one it has now is made.
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
    if (keyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
    } else if (!keyboard) {
        end_device(keyboard_, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release, wl_keyboard_destroy);
    }
    if (pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &kPointer, this);
    } else if (!pointer) {
        end_device(pointer_, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
    }
    if (touch && touch_ == nullptr) {
        touch_ = wl_seat_get_touch(seat_);
        wl_touch_add_listener(touch_, &kTouch, this);
    } else if (!touch) {
        end_device(touch_, WL_TOUCH_RELEASE_SINCE_VERSION, wl_touch_release, wl_touch_destroy);
    }
}

void WaylandInputSerials::end_devices() {
    end_device(keyboard_, WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release, wl_keyboard_destroy);
    end_device(pointer_, WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
    end_device(touch_, WL_TOUCH_RELEASE_SINCE_VERSION, wl_touch_release, wl_touch_destroy);
}

void WaylandInputSerials::take_events() {
    // Only events already read from the socket into queue_ are dispatched; the socket is not read
    // here.
    if (queue_ != nullptr) wl_display_dispatch_queue_pending(display_, queue_);
}

}  // namespace mv::platform
