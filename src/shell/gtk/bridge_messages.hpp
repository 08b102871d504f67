#pragma once
// The user messages between the client (UI process) and its web-process
// extension (web_extension/), both sides of the page bridge.
//
// Every message of a page names its sender, a number the extension draws
// for each page it serves: blocks of shared memory cross once to one page
// and are named by their slots afterwards, so the client starts its shared
// memory afresh when another page (a new web process) calls.
//
// The fields of each message, in their order; their types and positions
// are defined once below, beside the only code that builds and reads them.
//
// Extension -> client, from a page:
//   kCallMessage  (sender, document, command, payload, data kind, data
//                  text, write slot)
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
//       Asks for the label of the page's window; answered with kAnswerMessage
//       (label).
//   kReleaseMessage (sender, slot)
//       The block of a kBytesMessage answer has been read; no answer.
// Client -> extension, answers:
//   kAnswerMessage (envelope)   {"ok":true,"value":...} or {"ok":false,"error":...}
//   kBytesMessage  (length, slot)  a successful answer whose value is
//       the Base64 text of length bytes held at the start of the block of
//       the client's slot: the block's descriptor is the first of the
//       reply's fd list when that slot's block is new to the page (always
//       for a block of its own, slot SharedBytesPool::kNoSlot). The
//       extension makes the text, then releases the slot.
//   kEnvelopeMessage (length)  a large answer envelope (as kAnswerMessage
//       carries), its length bytes of UTF-8 text held in a memfd of its own,
//       the first descriptor of the reply's fd list: no text is validated or
//       converted on the way; the page decodes it. Nothing to release.
// Client -> extension, to a page:
//   kEventMessage  (event)      {"event": ..., "payload": ...} for the page's listeners
// Initialisation data of every web process: page id -> window label.
#include <glib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/byte_write_commands.hpp"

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

inline constexpr std::uint8_t kDataNone = 0;
inline constexpr std::uint8_t kDataBytes = 1;
inline constexpr std::uint8_t kDataText = 2;

// The layout of each message's parameters: its GVariant type and the
// position of each field, and the only code of either side that builds or
// reads them. A tuple's fields are named by their positions, each checked
// against the type at compile time. Readers return nothing for parameters of
// another type; the texts they return are borrowed from the parameters.
namespace message_layout {

// The one-letter type of a tuple's field.
constexpr char field_type(std::string_view tuple, std::size_t field) { return tuple[1 + field]; }
// How many one-letter fields a tuple has.
constexpr std::size_t field_count(std::string_view tuple) { return tuple.size() - 2; }

}  // namespace message_layout

// kCallMessage and kLargeCallMessage.
inline constexpr char kCallParameters[] = "(tsssysu)";
enum CallField : std::size_t {
    kCallSender,
    kCallDocument,
    kCallCommand,
    kCallPayload,
    kCallDataKind,
    kCallDataText,
    kCallWriteSlot,
    kCallFields
};
static_assert(message_layout::field_count(kCallParameters) == kCallFields);
static_assert(message_layout::field_type(kCallParameters, kCallSender) == 't');
static_assert(message_layout::field_type(kCallParameters, kCallDocument) == 's');
static_assert(message_layout::field_type(kCallParameters, kCallCommand) == 's');
static_assert(message_layout::field_type(kCallParameters, kCallPayload) == 's');
static_assert(message_layout::field_type(kCallParameters, kCallDataKind) == 'y');
static_assert(message_layout::field_type(kCallParameters, kCallDataText) == 's');
static_assert(message_layout::field_type(kCallParameters, kCallWriteSlot) == 'u');

struct CallFields {
    std::uint64_t sender = 0;
    const char* document = "";
    const char* command = "";
    const char* payload = "";
    std::uint8_t data_kind = kDataNone;
    const char* data_text = "";
    std::uint32_t write_slot = 0;
};

// Floating, as a new message takes it.
inline GVariant* call_parameters(const CallFields& call) {
    std::array<GVariant*, kCallFields> fields{};
    fields[kCallSender] = g_variant_new_uint64(call.sender);
    fields[kCallDocument] = g_variant_new_string(call.document);
    fields[kCallCommand] = g_variant_new_string(call.command);
    fields[kCallPayload] = g_variant_new_string(call.payload);
    fields[kCallDataKind] = g_variant_new_byte(call.data_kind);
    fields[kCallDataText] = g_variant_new_string(call.data_text);
    fields[kCallWriteSlot] = g_variant_new_uint32(call.write_slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

inline std::optional<CallFields> read_call(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallParameters))) return {};
    CallFields call;
    g_variant_get_child(parameters, kCallSender, "t", &call.sender);
    g_variant_get_child(parameters, kCallDocument, "&s", &call.document);
    g_variant_get_child(parameters, kCallCommand, "&s", &call.command);
    g_variant_get_child(parameters, kCallPayload, "&s", &call.payload);
    g_variant_get_child(parameters, kCallDataKind, "y", &call.data_kind);
    g_variant_get_child(parameters, kCallDataText, "&s", &call.data_text);
    g_variant_get_child(parameters, kCallWriteSlot, "u", &call.write_slot);
    return call;
}

// kReleaseMessage.
inline constexpr char kReleaseParameters[] = "(tu)";
enum ReleaseField : std::size_t { kReleaseSender, kReleaseSlot, kReleaseFields };
static_assert(message_layout::field_count(kReleaseParameters) == kReleaseFields);
static_assert(message_layout::field_type(kReleaseParameters, kReleaseSender) == 't');
static_assert(message_layout::field_type(kReleaseParameters, kReleaseSlot) == 'u');

struct ReleaseFields {
    std::uint64_t sender = 0;
    std::uint32_t slot = 0;
};

inline GVariant* release_parameters(const ReleaseFields& release) {
    std::array<GVariant*, kReleaseFields> fields{};
    fields[kReleaseSender] = g_variant_new_uint64(release.sender);
    fields[kReleaseSlot] = g_variant_new_uint32(release.slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

inline std::optional<ReleaseFields> read_release(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReleaseParameters))) return {};
    ReleaseFields release;
    g_variant_get_child(parameters, kReleaseSender, "t", &release.sender);
    g_variant_get_child(parameters, kReleaseSlot, "u", &release.slot);
    return release;
}

// kBytesMessage.
inline constexpr char kBytesParameters[] = "(tu)";
enum BytesField : std::size_t { kBytesLength, kBytesSlot, kBytesFields };
static_assert(message_layout::field_count(kBytesParameters) == kBytesFields);
static_assert(message_layout::field_type(kBytesParameters, kBytesLength) == 't');
static_assert(message_layout::field_type(kBytesParameters, kBytesSlot) == 'u');

struct BytesFields {
    std::uint64_t length = 0;
    std::uint32_t slot = 0;
};

inline GVariant* bytes_parameters(const BytesFields& bytes) {
    std::array<GVariant*, kBytesFields> fields{};
    fields[kBytesLength] = g_variant_new_uint64(bytes.length);
    fields[kBytesSlot] = g_variant_new_uint32(bytes.slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

inline std::optional<BytesFields> read_bytes(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kBytesParameters))) return {};
    BytesFields bytes;
    g_variant_get_child(parameters, kBytesLength, "t", &bytes.length);
    g_variant_get_child(parameters, kBytesSlot, "u", &bytes.slot);
    return bytes;
}

// kEnvelopeMessage: the envelope's length.
inline constexpr char kEnvelopeParameters[] = "t";

inline GVariant* envelope_parameters(std::uint64_t length) { return g_variant_new_uint64(length); }

inline std::optional<std::uint64_t> read_envelope(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kEnvelopeParameters))) return {};
    return g_variant_get_uint64(parameters);
}

// kAnswerMessage (an envelope, or the reply to kLabelMessage) and
// kEventMessage: one text.
inline constexpr char kTextParameters[] = "s";

inline GVariant* text_parameters(const char* text) { return g_variant_new_string(text); }

inline std::optional<std::string_view> read_text(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kTextParameters))) return {};
    gsize length = 0;
    const char* text = g_variant_get_string(parameters, &length);
    return std::string_view(text, length);
}

// The initialisation data of every web process.
inline constexpr char kInitialLabelsData[] = "a{ts}";
using InitialLabels = std::map<std::uint64_t, std::string>;

inline GVariant* initial_labels_data(const InitialLabels& labels) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(kInitialLabelsData));
    for (const auto& [page, label] : labels) {
        g_variant_builder_add_value(&builder, g_variant_new_dict_entry(g_variant_new_uint64(page),
                                                                       g_variant_new_string(label.c_str())));
    }
    return g_variant_builder_end(&builder);
}

// Empty for data of another type.
inline InitialLabels read_initial_labels(GVariant* data) {
    InitialLabels labels;
    if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(kInitialLabelsData))) return labels;
    GVariantIter iter;
    g_variant_iter_init(&iter, data);
    guint64 page = 0;
    const char* label = nullptr;
    while (g_variant_iter_next(&iter, "{t&s}", &page, &label)) labels[page] = label;
    return labels;
}

// How the extension settles a call in the page (the bridge script's
// settle(kind, value)): the value is the answer envelope as JSON text, a
// failure text, a successful answer's string value as its UTF-8 bytes, or
// the raw bytes of a bytes answer whose value the script makes as Base64
// text with the engine's own encoder.
enum class SettleKind : int { Envelope = 0, Failure = 1, ValueText = 2, ValueBytes = 3, EnvelopeBytes = 4 };

}  // namespace mv::shell::gtk
