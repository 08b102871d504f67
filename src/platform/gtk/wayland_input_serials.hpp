#pragma once
// The serial of the newest input this client has read from a Wayland
// compositor: a pointer or keyboard of our own on GDK's seat, whose events
// come on their own queue with the same serials GDK's get, and whose enter,
// leave, button and key events are the ones GDK takes its serial from for
// the selections it sets. GDK does not tell its serial.
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

struct wl_display;
struct wl_event_queue;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;

namespace mv::platform {

class WaylandInputSerials {
public:
    // UI thread, on a Wayland display with a seat.
    explicit WaylandInputSerials(GdkDisplay* display);
    ~WaylandInputSerials();
    WaylandInputSerials(const WaylandInputSerials&) = delete;
    WaylandInputSerials& operator=(const WaylandInputSerials&) = delete;

    // Of all events read from the display so far; nothing before the
    // first. UI thread.
    std::optional<std::uint32_t> newest();

    void seen(std::uint32_t serial);

private:
    void take_events();

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_seat* seat_ = nullptr;  // a wrapper of GDK's seat on queue_
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    // Takes the events of queue_ at every turn of the main loop.
    GSource* taker_ = nullptr;
    std::optional<std::uint32_t> newest_;
};

}  // namespace mv::platform
