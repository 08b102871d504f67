#pragma once
// A test hook built into a copy of the web-process extension, never into the
// client's own: it gives page script a function that sends the client call
// messages as a compromised web process could, with fields no page could
// make the real bridge send.
//
//   __mirovaneRawCall(field, bytes, settle)
//       field "command": a command name of bytes bytes;
//             "document": the calling document's address followed by "#"
//             and as many more bytes (a fragment, so still of its origin);
//             "shell_args": a plugin:event|listen call whose event name
//             makes its arguments, in the message itself, bytes long;
//             "unread": a request for the window's label carrying a text
//             of bytes bytes, which the client never reads (what the
//             engine's own delivery of a message that large costs).
//       settle(text) runs with the answer envelope's text as the client
//       sent it (for "unread", the label), or a note of another reply.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

namespace mv::shell::gtk::extension {

void install_raw_call_hook(JSCContext* context, WebKitWebPage* page, std::uint64_t sender,
                           const std::string& address);

}  // namespace mv::shell::gtk::extension
