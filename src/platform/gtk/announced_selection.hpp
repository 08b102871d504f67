#pragma once
// The types of the clipboard selection as the display last announced it to
// this client, read through GDK rather than GtkClipboard: while GTK takes
// itself for the clipboard's owner, GtkClipboard answers from our own data,
// even when the compositor ignored the request that made us the owner.
//
// On Wayland the compositor announces a selection it takes from the client
// in focus to that client at once, before it answers a later round trip;
// one it refuses or ignores is never announced.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/object_ref.hpp"

namespace mv::platform {

class AnnouncedSelection {
public:
    AnnouncedSelection();
    ~AnnouncedSelection();
    AnnouncedSelection(const AnnouncedSelection&) = delete;
    AnnouncedSelection& operator=(const AnnouncedSelection&) = delete;

    // After every request sent so far has been handled by the display, the
    // types of the selection it announced last (empty: none), or nothing
    // when they could not be read. Answers later, on the UI thread; one
    // read at a time, later ones wait their turn. UI thread.
    void read_types(std::function<void(std::optional<std::vector<std::string>>)> done);

private:
    static gboolean on_notify(GtkWidget*, GdkEventSelection* event, gpointer self);
    void start_next();
    void finish(std::optional<std::vector<std::string>> types);

    ObjectRef<GtkWidget> requestor_;
    std::vector<std::function<void(std::optional<std::vector<std::string>>)>> queue_;
    bool in_flight_ = false;
    guint patience_ = 0;
};

}  // namespace mv::platform
