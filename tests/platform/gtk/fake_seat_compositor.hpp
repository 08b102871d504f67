#pragma once
// A compositor of the test's own, in process, with one seat and nothing
// else: it serves one client on a socket pair when serve() is called, and
// sends that client's input devices the events a test asks for, with the
// serials the test chooses. Single-threaded: the test alternates between
// the client's side and serve().
#include <cstdint>
#include <memory>

namespace mv::test {

class FakeSeatCompositor {
public:
    // capabilities: wl_seat capability bits the seat starts with.
    explicit FakeSeatCompositor(std::uint32_t capabilities);
    ~FakeSeatCompositor();
    FakeSeatCompositor(const FakeSeatCompositor&) = delete;
    FakeSeatCompositor& operator=(const FakeSeatCompositor&) = delete;

    // The client's end of the connection (owned by whoever connects on it).
    int client_fd() const;

    // Handles the client's requests so far and sends what is queued.
    void serve();

    // Tells every bound seat of the client.
    void set_capabilities(std::uint32_t capabilities);

    // Input on every device of the kind the client holds, with serial.
    void key(std::uint32_t serial);
    void button(std::uint32_t serial);
    void touch_up(std::uint32_t serial);

    // Devices of each kind the client holds now (made and not given back).
    int keyboards() const;
    int pointers() const;
    int touches() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace mv::test
