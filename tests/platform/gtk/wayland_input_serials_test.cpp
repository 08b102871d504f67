// The input serials the clipboard sets its selection with, read from a
// compositor of the test's own whose seat gains and loses devices.
#include <gtest/gtest.h>
#include <poll.h>
#include <wayland-client.h>

#include <optional>

#include "fake_seat_compositor.hpp"
#include "platform/gtk/wayland_input_serials.hpp"

namespace mv::platform {
namespace {

constexpr std::uint32_t kKeyboard = WL_SEAT_CAPABILITY_KEYBOARD;
constexpr std::uint32_t kPointer = WL_SEAT_CAPABILITY_POINTER;
constexpr std::uint32_t kTouch = WL_SEAT_CAPABILITY_TOUCH;

class Connection {
public:
    explicit Connection(std::uint32_t capabilities)
        : compositor(capabilities), display_(wl_display_connect_to_fd(compositor.client_fd())) {}
    ~Connection() { wl_display_disconnect(display_); }

    wl_display* display() const { return display_; }

    // Requests and events go back and forth until both sides are quiet:
    // what the client's listeners ask for in answer to an event is served
    // on the next turn.
    void exchange(WaylandInputSerials& serials) {
        for (int turn = 0; turn < 4; ++turn) {
            wl_display_flush(display_);
            compositor.serve();
            while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
            pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
            if (poll(&readable, 1, 0) > 0)
                wl_display_read_events(display_);
            else
                wl_display_cancel_read(display_);
            wl_display_dispatch_pending(display_);
            serials.newest();
        }
    }

    test::FakeSeatCompositor compositor;

private:
    wl_display* display_;
};

struct Devices {
    bool keyboard, pointer, touch;
    bool operator==(const Devices&) const = default;
};

Devices followed(const WaylandInputSerials& serials) {
    return {serials.has_keyboard(), serials.has_pointer(), serials.has_touch()};
}

Devices held_by_client(const test::FakeSeatCompositor& compositor) {
    return {compositor.keyboards() == 1, compositor.pointers() == 1, compositor.touches() == 1};
}

// The devices follow the seat as it changes, each new one's input counts,
// and a device the seat lost is given back to the compositor.
TEST(WaylandInputSerials, FollowsTheSeatsDevicesAsTheyComeAndGo) {
    Connection connection(kPointer);
    WaylandInputSerials serials(connection.display());
    connection.exchange(serials);
    EXPECT_EQ(followed(serials), (Devices{false, true, false}));
    EXPECT_EQ(serials.newest(), std::nullopt);
    connection.compositor.button(10);
    connection.exchange(serials);
    EXPECT_EQ(serials.newest(), 10u);

    struct Step {
        const char* what;
        std::uint32_t capabilities;
        Devices devices;
    };
    const Step steps[] = {
        {"a keyboard plugged in", kPointer | kKeyboard, {true, true, false}},
        {"a touch screen added", kPointer | kKeyboard | kTouch, {true, true, true}},
        {"the mouse unplugged", kKeyboard | kTouch, {true, false, true}},
        {"the touch screen gone", kKeyboard, {true, false, false}},
        {"the touch screen back", kKeyboard | kTouch, {true, false, true}},
        {"no device left", 0, {false, false, false}},
        {"all back", kPointer | kKeyboard | kTouch, {true, true, true}},
    };
    std::uint32_t serial = 10;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        connection.compositor.set_capabilities(step.capabilities);
        connection.exchange(serials);
        EXPECT_EQ(followed(serials), step.devices);
        EXPECT_EQ(held_by_client(connection.compositor), step.devices);
        // Input on each device there is counts, as it comes.
        if (step.devices.keyboard) {
            connection.compositor.key(++serial);
            connection.exchange(serials);
            EXPECT_EQ(serials.newest(), serial) << "a key press";
        }
        if (step.devices.pointer) {
            connection.compositor.button(++serial);
            connection.exchange(serials);
            EXPECT_EQ(serials.newest(), serial) << "a click";
        }
        if (step.devices.touch) {
            connection.compositor.touch_up(++serial);
            connection.exchange(serials);
            EXPECT_EQ(serials.newest(), serial) << "a tap";
        }
    }
}

// Serials grow and wrap around at 2^32; an event with an older serial (the
// focus a device made now is told of) does not take the newest back.
TEST(WaylandInputSerials, KeepsTheNewestSerialAcrossTheWrap) {
    Connection connection(kKeyboard | kTouch);
    WaylandInputSerials serials(connection.display());
    connection.exchange(serials);
    const struct {
        std::uint32_t sent;
        std::uint32_t newest;
    } events[] = {{0xfffffff0u, 0xfffffff0u}, {0xffffffffu, 0xffffffffu}, {3, 3}, {0xfffffffeu, 3}, {2, 3}, {9, 9}};
    for (const auto& event : events) {
        connection.compositor.touch_up(event.sent);
        connection.exchange(serials);
        EXPECT_EQ(serials.newest(), event.newest) << "after serial " << event.sent;
    }
}

}  // namespace
}  // namespace mv::platform
