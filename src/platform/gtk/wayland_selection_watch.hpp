#pragma once
// What a Wayland compositor says the clipboard holds, as it tells this client.
//
// GTK cannot answer that itself: once it has asked for the selection it
// answers every read from its own data, even when the compositor refused or
// ignored the request (a client that is not focused, or an input serial that
// is not newer than the last selection's). So this watch keeps a data device
// of its own on GTK's Wayland connection, on a private event queue, and
// remembers the types of the last selection the compositor announced.
#include <gdk/gdk.h>

#include <memory>
#include <string>

namespace mv::platform {

class WaylandSelectionWatch {
public:
    // Nothing where the display is not Wayland, or it has no seat or no
    // data device manager. Call on the UI thread.
    static std::unique_ptr<WaylandSelectionWatch> create(GdkDisplay* display);
    virtual ~WaylandSelectionWatch() = default;

    // Waits until the compositor has handled every request this client has
    // sent so far (one round trip on the private queue), then tells whether
    // the selection it announced last offers the type marker. UI thread.
    virtual bool selection_offers(const std::string& marker) = 0;
};

}  // namespace mv::platform
