#pragma once
// Keeps the system clipboard from frames of another origin than their page's.
#include <webkit2/webkit-web-extension.h>

namespace mv::shell::gtk::extension {

// For the document whose window object was just made in frame: if it is a
// frame's inside the page and its origin is not the page's, its script loses
// the clipboard (navigator.clipboard, and execCommand's copy, cut and paste)
// before any of its own script runs. The client turns script clipboard
// access on for a whole view, for pages with clipboard rights only; a frame
// of another origin has none of their rights.
void hold_back_frame_clipboard(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace mv::shell::gtk::extension
