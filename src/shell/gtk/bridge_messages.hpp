#pragma once
// The user messages between the client (UI process) and its web-process
// extension (web_extension/), both sides of the page bridge.
//
// Every message of a page names its sender, a number the extension draws
// for each page it serves: blocks of shared memory cross once to one page
// and are named by their slots afterwards, so the client starts its shared
// memory afresh when another page (a new web process) calls.
//
// Extension -> client, from a page:
//   kCallMessage  (t sender, s document, s command, s payload, y data kind,
//                  s data text, u write slot)
//       One page call. document: the address of the calling document, taken
//       by the extension when it installed the page API into that document
//       (never the frame's address at the moment of the call). command: the
//       command name as the page gave it. payload: the bridge script's JSON
//       text {"args": <value>} or {"bytes": [0..255, ...]}. Data kind
//       kDataNone, kDataBytes (the decoded write bytes, all of the block of
//       the page's write slot; the block's descriptor is the first of the
//       message's fd list when the slot's block is new to the client, and a
//       slot past the client's ReceivedBlocks::kSlots is a block of its own,
//       always sent) or kDataText (the "dataBase64" text as the page sent
//       it, which did not decode). So the client can check the command's
//       rights before it reads anything else. Answered with kAnswerMessage,
//       kBytesMessage or kEnvelopeMessage.
//   kLargeCallMessage (the parameters of kCallMessage, payload empty)
//       A call whose payload text is longer than kLargeArguments: the text
//       is all of a sealed memfd of its own, the last descriptor of the
//       message's fd list, so that the message the client reads on its UI
//       thread stays small. Answered as kCallMessage.
//   kLabelMessage  ()
//       Asks for the label of the page's window; answered with (s label).
//   kReleaseMessage (t sender, u slot)
//       The block of a kBytesMessage answer has been read; no answer.
// Client -> extension, answers:
//   kAnswerMessage (s envelope)   {"ok":true,"value":...} or {"ok":false,"error":...}
//   kBytesMessage  (t length, u slot)  a successful answer whose value is
//       the Base64 text of length bytes held at the start of the block of
//       the client's slot: the block's descriptor is the first of the
//       reply's fd list when that slot's block is new to the page (always
//       for a block of its own, slot SharedBytesPool::kNoSlot). The
//       extension makes the text, then releases the slot.
//   kEnvelopeMessage (t length)  a large answer envelope (as kAnswerMessage
//       carries), its length bytes of UTF-8 text held in a memfd of its own,
//       the first descriptor of the reply's fd list: no text is validated or
//       converted on the way; the page decodes it. Nothing to release.
// Client -> extension, to a page:
//   kEventMessage  (s event)      {"event": ..., "payload": ...} for the page's listeners
// Initialisation data of every web process: a{ts}, page id -> window label.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mv::shell::gtk {

inline constexpr const char* kCallMessage = "mirovane.call";
inline constexpr const char* kLargeCallMessage = "mirovane.call-large";
inline constexpr const char* kLabelMessage = "mirovane.label";
inline constexpr const char* kReleaseMessage = "mirovane.release";
inline constexpr const char* kAnswerMessage = "mirovane.answer";
inline constexpr const char* kBytesMessage = "mirovane.bytes";
inline constexpr const char* kEnvelopeMessage = "mirovane.envelope";
inline constexpr const char* kEventMessage = "mirovane.event";

// What a page call is failed with when its reply cannot be read.
inline constexpr const char* kInvalidAnswer = "invalid answer from the client";

// The most a call's arguments may take as text (the JSON payload and a
// write's undecoded "dataBase64" together); larger calls are refused in the
// web process with kArgumentsTooLarge. A write's decoded bytes cross apart,
// with their own bound.
inline constexpr std::size_t kMaxCallArguments = 64 * 1024 * 1024;
inline constexpr const char* kArgumentsTooLarge = "invalid args: the arguments are larger than 64 MiB";

// Payload texts longer than this cross apart (kLargeCallMessage) and are
// read by a worker of the client, never by its UI thread.
inline constexpr std::size_t kLargeArguments = 64 * 1024;

// The GVariant type of kCallMessage's parameters.
inline constexpr const char* kCallParameters = "(tsssysu)";
inline constexpr const char* kReleaseParameters = "(tu)";

inline constexpr std::uint8_t kDataNone = 0;
inline constexpr std::uint8_t kDataBytes = 1;
inline constexpr std::uint8_t kDataText = 2;

// The commands whose "dataBase64" argument the bridge script takes out of
// the arguments, so that it crosses as bytes, and that the client hands
// those bytes to as they are.
inline constexpr std::array<std::string_view, 2> kByteWriteCommands = {"desktop_download_write",
                                                                       "desktop_clipboard_receive_write"};

constexpr bool takes_write_bytes(std::string_view command) {
    for (std::string_view name : kByteWriteCommands) {
        if (name == command) return true;
    }
    return false;
}

// How the extension settles a call in the page (the bridge script's
// settle(kind, value)): the value is the answer envelope as JSON text, a
// failure text, a successful answer's string value as its UTF-8 bytes, or
// the raw bytes of a bytes answer whose value the script makes as Base64
// text with the engine's own encoder.
enum class SettleKind : int { Envelope = 0, Failure = 1, ValueText = 2, ValueBytes = 3, EnvelopeBytes = 4 };

}  // namespace mv::shell::gtk
