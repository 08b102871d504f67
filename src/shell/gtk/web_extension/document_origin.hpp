#pragma once
// A document's origin as the engine holds it, read where page script cannot
// reach: in a script world of our own. The frame's address alone does not
// give it: the engine shows its own error documents (an opaque origin) at
// the address that failed, and a sandboxed page has an opaque origin at its
// server's address.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace mv::shell::gtk::extension {

// The serialised origin of the frame's current document ("null" when it is
// opaque; empty when it cannot be read).
std::string document_origin(WebKitFrame* frame);

}  // namespace mv::shell::gtk::extension
