#pragma once
// The serial of the newest input this client has read from a Wayland
// compositor, from every kind of input GDK takes its serial from for the
// selections it sets: keyboard (enter, leave, key), pointer (enter, leave,
// button) and touch (down, up). GDK does not tell its serial.
//
// The seat is bound again on an event queue of its own, with devices of its
// own that follow the seat's capabilities as devices come and go (a
// keyboard plugged in later, a touch screen that leaves). A compositor
// sends one input event to every device of the client with the same
// serial, so these serials are the ones GDK reads. With several seats the
// first one announced is GDK's default seat; where it goes, the next one
// announced is taken.
#include <cstdint>
#include <optional>

struct wl_display;
struct wl_event_queue;
struct wl_keyboard;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_touch;

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GSource GSource;

namespace mv::platform {

class WaylandInputSerials {
public:
    // UI thread, on a Wayland display (GDK's connection): the queue's
    // events are taken at every turn of the main loop, after GDK has read
    // them from the connection.
    explicit WaylandInputSerials(GdkDisplay* display);
    // On any connection; events are taken at newest() only.
    explicit WaylandInputSerials(wl_display* display);
    ~WaylandInputSerials();
    WaylandInputSerials(const WaylandInputSerials&) = delete;
    WaylandInputSerials& operator=(const WaylandInputSerials&) = delete;

    // Of all events read from the connection so far; nothing before the
    // first.
    std::optional<std::uint32_t> newest();

    // Which devices are followed now (the seat's capabilities as last
    // announced and taken).
    bool has_keyboard() const { return keyboard_ != nullptr; }
    bool has_pointer() const { return pointer_ != nullptr; }
    bool has_touch() const { return touch_ != nullptr; }

    // Listener entry points.
    void seen(std::uint32_t serial);
    void seat_announced(wl_registry* registry, std::uint32_t name, std::uint32_t version);
    void seat_removed(std::uint32_t name);
    void capabilities(std::uint32_t capabilities);

private:
    void take_events();
    void end_devices();

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;  // our own binding of the seat, on queue_
    std::uint32_t seat_name_ = 0;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_touch* touch_ = nullptr;
    // Takes the events of queue_ at every turn of the main loop.
    GSource* taker_ = nullptr;
    std::optional<std::uint32_t> newest_;
};

}  // namespace mv::platform
