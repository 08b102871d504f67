#pragma once
// The web-process end of the page bridge, one per web page: it defines
// window.__MIROVANE__ in the main world of the page's main frame, sends the
// page's calls to the client as user messages, settles them with the
// client's answers, and hands the client's events to the page's listeners.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace mv::shell::gtk::extension {

// Makes the bridge of a new page; it lives as long as the page. label is the
// window label if the initialisation data knew the page, else empty until
// the client answers the label request the bridge sends.
void attach_page_bridge(WebKitWebPage* page, std::string label);

// Makes the bridge behave as on an engine without Uint8Array's Base64
// methods and String.prototype.toWellFormed, for tests of those paths: the
// extension calls it at start when the web process's environment has
// MIROVANE_TEST_BRIDGE_OLD_ENGINE=1.
void hide_engine_extras();

// Defines the API for the document whose window object was just made, if the
// frame is the page's main frame and the world the main world.
void install_page_api(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace mv::shell::gtk::extension
