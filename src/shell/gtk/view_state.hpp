#pragma once
// Everything the backend keeps about one webview, under one name each: made
// with the view (a window's first and each that takes its place) and freed
// with it. UI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/gtk/object_ref.hpp"
#include "shell/client_load.hpp"

namespace mv::shell::gtk {

class GtkShellImpl;
struct NativeWindow;

// A main-loop source the holder removes when it ends or starts another.
class OwnedSource {
public:
    OwnedSource() = default;
    ~OwnedSource() { reset(); }
    OwnedSource(const OwnedSource&) = delete;
    OwnedSource& operator=(const OwnedSource&) = delete;

    void reset(guint id = 0) {
        if (id_ != 0) g_source_remove(id_);
        id_ = id;
    }
    // The source is ending on its own: not to be removed again.
    void forget() { id_ = 0; }
    bool active() const { return id_ != 0; }

private:
    guint id_ = 0;
};

// A window's view as a later callback (a posted closure, a timeout, an
// asynchronous answer) finds it again: by label, as the window may have gone
// or put a new view in its place meanwhile.
struct ViewHandle {
    GtkShellImpl* shell = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;

    explicit ViewHandle(const NativeWindow& window);
    // The window, while it still shows that view; nullptr otherwise.
    NativeWindow* find() const;
};

struct ViewState {
    // The client's own last load (page_document.cpp).
    ClientLoad client_load;
    // The address of the document the view last committed; empty before
    // the first, and when an earlier load committed after the client had
    // begun its own (its address is then not known: it is judged as no
    // document). Stands for the document the engine's powers outside the
    // bridge serve (page_document.cpp).
    std::string shown_document;

    // A load of the saved panel's page as it goes, for the check that it
    // stays on the panel's origin (panel_origin_watch.cpp).
    struct PanelLoad {
        bool armed = false;       // it began on the panel's origin, not from a link or form
        bool redirected = false;  // the server sent it elsewhere at least once
        std::string start_uri;
        std::string panel_origin;
    } panel_load;

    // The bound on a panel page's answer (load_failures.cpp): its timeout,
    // how many waits on the person (UserWait) live, whether a bound was put
    // off because of them, and the view's address as read after its last
    // commit.
    OwnedSource answer_timer;
    int user_waits = 0;
    bool answer_put_off = false;
    std::string address_after_commit;
    // The login request whose dialog is shown, while it is.
    platform::ObjectRef<WebKitAuthenticationRequest> login_request;

    // A native file drop between its drop and its data (file_drop.cpp).
    struct Drop {
        bool pending = false;
        int x = 0;
        int y = 0;
    } drop;
};

}  // namespace mv::shell::gtk
