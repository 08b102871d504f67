#pragma once
// The user messages between the client (UI process) and its web-process
// extension (web_extension/), both sides of the page bridge.
//
// Extension -> client, from a page:
//   kCallMessage  (s document, s request, y data kind, s data text)
//       One page call. The document address is the main frame's, read by the
//       extension at the moment of the call; the request is the bridge
//       script's JSON text {"cmd": ..., "args"|"bytes": ...}. Data kind
//       kDataNone, kDataBytes (the decoded write bytes in a memfd, the first
//       descriptor of the message's fd list, its size the file's size) or
//       kDataText (the "dataBase64" text as the page sent it, which did not
//       decode). Answered with kAnswerMessage, kBytesMessage or
//       kEnvelopeMessage.
//   kLabelMessage  ()
//       Asks for the label of the page's window; answered with (s label).
//   kReleaseMessage (u slot)
//       The memfd of a kBytesMessage answer has been read; no answer.
// Client -> extension, answers:
//   kAnswerMessage (s envelope)   {"ok":true,"value":...} or {"ok":false,"error":...}
//   kBytesMessage  (t length, u slot)  a successful answer whose value is
//       the Base64 text of length bytes held at the start of the memfd in the
//       reply's fd list; the extension makes the text, then releases the
//       client's memfd slot.
//   kEnvelopeMessage (t length)  a large answer envelope (as kAnswerMessage
//       carries), its length bytes of UTF-8 text held in a memfd of its own,
//       the first descriptor of the reply's fd list: no text is validated or
//       converted on the way; the page decodes it. Nothing to release.
// Client -> extension, to a page:
//   kEventMessage  (s event)      {"event": ..., "payload": ...} for the page's listeners
// Initialisation data of every web process: a{ts}, page id -> window label.
#include <cstdint>

namespace mv::shell::gtk {

inline constexpr const char* kCallMessage = "mirovane.call";
inline constexpr const char* kLabelMessage = "mirovane.label";
inline constexpr const char* kReleaseMessage = "mirovane.release";
inline constexpr const char* kAnswerMessage = "mirovane.answer";
inline constexpr const char* kBytesMessage = "mirovane.bytes";
inline constexpr const char* kEnvelopeMessage = "mirovane.envelope";
inline constexpr const char* kEventMessage = "mirovane.event";

inline constexpr std::uint8_t kDataNone = 0;
inline constexpr std::uint8_t kDataBytes = 1;
inline constexpr std::uint8_t kDataText = 2;

}  // namespace mv::shell::gtk
