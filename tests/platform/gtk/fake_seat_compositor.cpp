/*
 * An in-process Wayland server with a single version-7 seat global, which serves one client over a
 * socket pair and lets a test drive that client's input devices. Every protocol handler reaches
 * the one State through its resource's user data. Seat and device resources are added to State's
 * lists when created and removed by their destroy callbacks, so the lists and counts track what
 * the client holds. The test calls serve() to process the client's requests, and the event methods
 * flush at once.
 */
#include "fake_seat_compositor.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace mv::test {

// Shared by the global, every seat and every device.
struct FakeSeatCompositor::State {
    wl_display* display = nullptr;
    wl_global* seat = nullptr;
    int client_fd = -1;
    // The latest bits, sent to each seat when it is bound and again on each set_capabilities.
    std::uint32_t capabilities = 0;
    // Live resources only: each one leaves its list from its destroy callback.
    std::vector<wl_resource*> seats, keyboards, pointers, touches;
};

namespace {

using State = FakeSeatCompositor::State;

// Every resource made in this file carries &State as user data, which is why the cast holds.
State& state_of(wl_resource* resource) { return *static_cast<State*>(wl_resource_get_user_data(resource)); }

// Drops every copy of resource; a list without it stays unchanged.
void forget(std::vector<wl_resource*>& list, wl_resource* resource) {
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

// Destroying the resource runs the destroy callback set in make_device, which is how a released
// device leaves the counts.
void release_device(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct wl_keyboard_interface kKeyboard = {.release = release_device};
const struct wl_pointer_interface kPointer = {
    .set_cursor = [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
    .release = release_device,
};
const struct wl_touch_interface kTouch = {.release = release_device};

// A device of kind interface, listed in list until the client gives it up.
template <typename Implementation>
void make_device(wl_resource* seat, uint32_t id, const wl_interface* interface, const Implementation* implementation,
                 std::vector<wl_resource*> State::*list) {
    // The device takes the seat's version, so it speaks what the client bound the seat with.
    State& state = state_of(seat);
    wl_resource* device = wl_resource_create(wl_resource_get_client(seat), interface,
                                             wl_resource_get_version(seat), id);
    // One callback serves all three kinds, so it clears resource from every list; forget leaves
    // the lists that lack it unchanged.
    wl_resource_set_implementation(device, implementation, &state, [](wl_resource* resource) {
        State& state = state_of(resource);
        for (auto* list : {&state.keyboards, &state.pointers, &state.touches}) forget(*list, resource);
    });
    (state.*list).push_back(device);
}

const struct wl_seat_interface kSeat = {
    .get_pointer = [](wl_client*, wl_resource* seat,
                      uint32_t id) { make_device(seat, id, &wl_pointer_interface, &kPointer, &State::pointers); },
    .get_keyboard = [](wl_client*, wl_resource* seat,
                       uint32_t id) { make_device(seat, id, &wl_keyboard_interface, &kKeyboard, &State::keyboards); },
    .get_touch = [](wl_client*, wl_resource* seat,
                    uint32_t id) { make_device(seat, id, &wl_touch_interface, &kTouch, &State::touches); },
    .release = [](wl_client*, wl_resource* seat) { wl_resource_destroy(seat); },
};

// Each bind makes a new seat resource at the version the client asked for.
void bind_seat(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto& state = *static_cast<State*>(data);
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &kSeat, &state,
                                   [](wl_resource* resource) { forget(state_of(resource).seats, resource); });
    state.seats.push_back(seat);
    // The client learns the current devices right away, before any set_capabilities.
    wl_seat_send_capabilities(seat, state.capabilities);
}

}  // namespace

FakeSeatCompositor::FakeSeatCompositor(std::uint32_t capabilities) : state_(std::make_unique<State>()) {
    state_->capabilities = capabilities;
    state_->display = wl_display_create();
    // Advertised at version 7; bind_seat receives state_.get() as data.
    state_->seat = wl_global_create(state_->display, &wl_seat_interface, 7, state_.get(), bind_seat);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    // The server end fds[0] now belongs to the new client.
    if (wl_client_create(state_->display, fds[0]) == nullptr) throw std::runtime_error("wl_client_create");
    // The other end is left open for the test to connect on.
    state_->client_fd = fds[1];
}

// state_ is freed only after this body, so destroy callbacks that run during display teardown
// still find State.
FakeSeatCompositor::~FakeSeatCompositor() { wl_display_destroy(state_->display); }

int FakeSeatCompositor::client_fd() const { return state_->client_fd; }

void FakeSeatCompositor::serve() {
    // A timeout of 0 handles what has already arrived and does not wait for more.
    wl_event_loop_dispatch(wl_display_get_event_loop(state_->display), 0);
    wl_display_flush_clients(state_->display);
}

void FakeSeatCompositor::set_capabilities(std::uint32_t capabilities) {
    state_->capabilities = capabilities;
    // Devices the client holds are not destroyed here; the counts drop only when the client
    // releases them.
    for (wl_resource* seat : state_->seats) wl_seat_send_capabilities(seat, capabilities);
    wl_display_flush_clients(state_->display);
}

void FakeSeatCompositor::key(std::uint32_t serial) {
    for (wl_resource* keyboard : state_->keyboards)
        wl_keyboard_send_key(keyboard, serial, 0, 30, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_flush_clients(state_->display);
}

void FakeSeatCompositor::button(std::uint32_t serial) {
    for (wl_resource* pointer : state_->pointers)
        wl_pointer_send_button(pointer, serial, 0, 0x110, WL_POINTER_BUTTON_STATE_PRESSED);
    wl_display_flush_clients(state_->display);
}

void FakeSeatCompositor::touch_up(std::uint32_t serial) {
    for (wl_resource* touch : state_->touches) wl_touch_send_up(touch, serial, 0, 0);
    wl_display_flush_clients(state_->display);
}

int FakeSeatCompositor::keyboards() const { return static_cast<int>(state_->keyboards.size()); }
int FakeSeatCompositor::pointers() const { return static_cast<int>(state_->pointers.size()); }
int FakeSeatCompositor::touches() const { return static_cast<int>(state_->touches.size()); }

}  // namespace mv::test
