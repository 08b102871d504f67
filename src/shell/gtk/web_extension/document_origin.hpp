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

// The origin an address names, serialised as the engine does
// ("http://127.0.0.1:8080", "mirovane://localhost"); empty for an address
// without an authority (about:, data:, blob:).
std::string origin_of_address(const std::string& address);

}  // namespace mv::shell::gtk::extension
