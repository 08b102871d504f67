#pragma once
// The user messages between the client (UI process) and its web-process
// extension (web_extension/), both sides of the page bridge.
//
// Every message of a page names its sender, a token the extension draws at
// random for each document of each page it serves: blocks of shared memory
// cross once to one document and are named by their slots afterwards, so
// the client starts its shared memory afresh when another document or page
// (a new web process) calls.
//
// The fields of each message, in their order; their types and positions
// are defined once below, beside the only code that builds and reads them.
//
// Extension -> client, from a page:
//   kCallMessage  (sender, document address, command, payload, data kind,
//                  data text, write slot)
//       One page call. document address: that of the calling document, taken
//       by the extension when it installed the page API into that document
//       (never the frame's address at the moment of the call). command: the
//       command name as the page gave it. payload: the bridge script's JSON
//       text {"args": <value>} or {"bytes": [0..255, ...]}. Data kind
//       kDataNone, kDataBytes (the decoded write bytes, all of the block of
//       the page's write slot; the block's descriptor is the first of the
//       message's fd list when the slot's block is new to the client, and a
//       slot past the client's ReceivedBlocks::kSlots is a block of its own,
//       always sent and kept by neither side after the call, as every block
//       larger than kLargestKeptBlock is) or kDataText (the "dataBase64" text as the page sent
//       it, which did not decode, beside arguments that are not an object:
//       beside an object it goes back into the arguments). So the client can
//       check the command's rights before it reads anything else; it reads
//       the texts where it reads the call, and texts longer than
//       kLargeArguments off its UI thread. Answered with kAnswerMessage,
//       kBytesMessage or kEnvelopeMessage.
//   kLargeCallMessage (the parameters of kCallMessage, payload empty)
//       A call whose payload text is longer than kLargeArguments: the text
//       is all of a memfd of its own, sealed against every writer (the
//       client reads the text more than once), the last descriptor of the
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
//       for a block of its own, slot SharedBytesPool::kNoSlot, which answers
//       larger than kLargestKeptBlock get). The
//       extension makes the text, then releases the slot.
//   kEnvelopeMessage (length)  a large answer envelope (as kAnswerMessage
//       carries), its length bytes of UTF-8 text held in a memfd of its own,
//       the first descriptor of the reply's fd list: no text is validated or
//       converted on the way; the page decodes it. Nothing to release.
// Client -> extension, to a page:
//   kEventMessage  (event)      {"event": ..., "payload": ...} for the page's listeners
//   kEventBlockMessage (length) the same text when longer than kLargeEvent:
//       its length bytes of UTF-8 held in a memfd sealed against every
//       writer, made once for all listening pages, the first descriptor of
//       the message's fd list (parameters as kEnvelopeMessage's).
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
#include "shell/shell_command_names.hpp"

namespace mv::shell::gtk {

inline constexpr const char* kCallMessage = "mirovane.call";
inline constexpr const char* kLargeCallMessage = "mirovane.call-large";
inline constexpr const char* kLabelMessage = "mirovane.label";
inline constexpr const char* kReleaseMessage = "mirovane.release";
inline constexpr const char* kAnswerMessage = "mirovane.answer";
inline constexpr const char* kBytesMessage = "mirovane.bytes";
inline constexpr const char* kEnvelopeMessage = "mirovane.envelope";
inline constexpr const char* kEventMessage = "mirovane.event";
inline constexpr const char* kEventBlockMessage = "mirovane.event-block";

// What a page call is failed with when its reply cannot be read.
inline constexpr const char* kInvalidAnswer = "invalid answer from the client";

// The most a call's arguments may take as text (the JSON payload and a
// write's undecoded "dataBase64" together); larger calls are refused in the
// web process with kArgumentsTooLarge. A write's decoded bytes cross apart,
// with their own bound.
inline constexpr std::size_t kMaxCallArguments = 64 * 1024 * 1024;
inline constexpr const char* kArgumentsTooLarge = "invalid args: the arguments are larger than 64 MiB";

// The most bytes a name may take that a page or its web process sends and
// the client routes by: a command name, a window label, an event name. No
// command, label or event of the client's comes near it.
inline constexpr std::size_t kMaxNameBytes = 1024;
// The most bytes of a calling document's address (the address of a page
// with its query and fragment).
inline constexpr std::size_t kMaxDocumentAddress = 64 * 1024;
// The refusals of a field past its bound: fixed texts, which never repeat
// what was sent.
inline constexpr const char* kCommandNameTooLong = "invalid command: its name is longer than 1 KiB";
inline constexpr const char* kDocumentTooLong = "invalid call: the calling document's address is longer than 64 KiB";

// The shell's own commands ("plugin:" keys) take a few short texts (labels,
// event names, an address, a title) besides an emit's payload, which is
// bounded as any call's arguments; the others' arguments are refused past
// this size, in the web process and again in the client, before they are
// read.
inline constexpr std::size_t kMaxShellArguments = 64 * 1024;
inline constexpr const char* kShellArgumentsTooLarge =
    "invalid args: the arguments of a window, event or link command are larger than 64 KiB";
constexpr bool takes_short_arguments(std::string_view command) {
    return command.starts_with("plugin:") && command != shell::kEventEmitCommand;
}

// Payload texts longer than this cross apart (kLargeCallMessage) and are
// read by a worker of the client, never by its UI thread.
inline constexpr std::size_t kLargeArguments = 64 * 1024;
// Event texts longer than this cross in shared memory (kEventBlockMessage).
inline constexpr std::size_t kLargeEvent = 64 * 1024;

inline constexpr std::uint8_t kDataNone = 0;
inline constexpr std::uint8_t kDataBytes = 1;
inline constexpr std::uint8_t kDataText = 2;

// The layout of each message's parameters: its GVariant type and the
// position of each field, and the only code of either side that builds or
// reads them. A tuple's fields are named by their positions; each field is
// built and read through its tuple's Layout, which checks at compile time
// that the C++ type used there is the type the tuple gives that position.
// Readers return nothing for parameters of another type; the texts they
// return are borrowed from the parameters.
namespace message_layout {

// How many one-letter fields a tuple has.
constexpr std::size_t field_count(std::string_view tuple) { return tuple.size() - 2; }

// A field's GVariant type letter, the function that builds it, and the
// format that reads it: texts are read borrowed from the parameters.
template <char Letter, auto Make>
struct FieldCodec {
    static constexpr char kLetter = Letter;
    static constexpr char kReadFormat[] = {Letter == 's' ? '&' : Letter, Letter == 's' ? 's' : '\0', '\0'};
    static constexpr auto make = Make;
};

// The codec of each C++ field type.
template <typename T>
struct FieldType;
template <>
struct FieldType<std::uint64_t> : FieldCodec<'t', g_variant_new_uint64> {};
template <>
struct FieldType<std::uint32_t> : FieldCodec<'u', g_variant_new_uint32> {};
template <>
struct FieldType<std::uint8_t> : FieldCodec<'y', g_variant_new_byte> {};
template <>
struct FieldType<const char*> : FieldCodec<'s', g_variant_new_string> {};

template <const char* Tuple>
struct Layout {
    template <std::size_t Field, typename T>
    static GVariant* make(T value) {
        static_assert(std::string_view(Tuple)[1 + Field] == FieldType<T>::kLetter);
        return FieldType<T>::make(value);
    }

    // Only for parameters already checked to be of type Tuple.
    template <std::size_t Field, typename T>
    static void read(GVariant* parameters, T& value) {
        static_assert(std::string_view(Tuple)[1 + Field] == FieldType<T>::kLetter);
        g_variant_get_child(parameters, Field, FieldType<T>::kReadFormat, &value);
    }
};

}  // namespace message_layout

// kCallMessage and kLargeCallMessage.
inline constexpr char kCallParameters[] = "(tsssysu)";
enum CallField : std::size_t {
    kCallSender,
    kCallDocumentAddress,
    kCallCommand,
    kCallPayload,
    kCallDataKind,
    kCallDataText,
    kCallWriteSlot,
    kCallFields
};
static_assert(message_layout::field_count(kCallParameters) == kCallFields);
using CallLayout = message_layout::Layout<kCallParameters>;

struct CallFields {
    std::uint64_t sender = 0;
    const char* document_address = "";
    const char* command = "";
    const char* payload = "";
    std::uint8_t data_kind = kDataNone;
    const char* data_text = "";
    std::uint32_t write_slot = 0;
};

// Floating, as a new message takes it.
inline GVariant* call_parameters(const CallFields& call) {
    std::array<GVariant*, kCallFields> fields{};
    fields[kCallSender] = CallLayout::make<kCallSender>(call.sender);
    fields[kCallDocumentAddress] = CallLayout::make<kCallDocumentAddress>(call.document_address);
    fields[kCallCommand] = CallLayout::make<kCallCommand>(call.command);
    fields[kCallPayload] = CallLayout::make<kCallPayload>(call.payload);
    fields[kCallDataKind] = CallLayout::make<kCallDataKind>(call.data_kind);
    fields[kCallDataText] = CallLayout::make<kCallDataText>(call.data_text);
    fields[kCallWriteSlot] = CallLayout::make<kCallWriteSlot>(call.write_slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

// The fixed refusal of a call whose document, command name or texts are
// past their bounds, judged from the sizes the message declares for them
// (nothing of them is read or copied); null for a call within them, or for
// parameters of another type.
inline const char* oversized_call_field(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallParameters))) return nullptr;
    // A text's serialised size counts its terminating zero.
    const auto text_size = [parameters](std::size_t field) {
        g_autoptr(GVariant) text = g_variant_get_child_value(parameters, field);
        const std::size_t size = g_variant_get_size(text);
        return size > 0 ? size - 1 : 0;
    };
    if (text_size(kCallCommand) > kMaxNameBytes) return kCommandNameTooLong;
    if (text_size(kCallDocumentAddress) > kMaxDocumentAddress) return kDocumentTooLong;
    if (text_size(kCallPayload) + text_size(kCallDataText) > kMaxCallArguments) return kArgumentsTooLarge;
    return nullptr;
}

// A call's fields but its two texts, which may be large: what the UI thread
// reads as the call arrives (reading a text checks it whole).
inline std::optional<CallFields> read_call_head(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallParameters))) return {};
    CallFields call;
    CallLayout::read<kCallSender>(parameters, call.sender);
    CallLayout::read<kCallDocumentAddress>(parameters, call.document_address);
    CallLayout::read<kCallCommand>(parameters, call.command);
    CallLayout::read<kCallDataKind>(parameters, call.data_kind);
    CallLayout::read<kCallWriteSlot>(parameters, call.write_slot);
    return call;
}

inline std::optional<CallFields> read_call(GVariant* parameters) {
    std::optional<CallFields> call = read_call_head(parameters);
    if (call) {
        CallLayout::read<kCallPayload>(parameters, call->payload);
        CallLayout::read<kCallDataText>(parameters, call->data_text);
    }
    return call;
}

// kReleaseMessage.
inline constexpr char kReleaseParameters[] = "(tu)";
enum ReleaseField : std::size_t { kReleaseSender, kReleaseSlot, kReleaseFields };
static_assert(message_layout::field_count(kReleaseParameters) == kReleaseFields);
using ReleaseLayout = message_layout::Layout<kReleaseParameters>;

struct ReleaseFields {
    std::uint64_t sender = 0;
    std::uint32_t slot = 0;
};

inline GVariant* release_parameters(const ReleaseFields& release) {
    std::array<GVariant*, kReleaseFields> fields{};
    fields[kReleaseSender] = ReleaseLayout::make<kReleaseSender>(release.sender);
    fields[kReleaseSlot] = ReleaseLayout::make<kReleaseSlot>(release.slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

inline std::optional<ReleaseFields> read_release(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReleaseParameters))) return {};
    ReleaseFields release;
    ReleaseLayout::read<kReleaseSender>(parameters, release.sender);
    ReleaseLayout::read<kReleaseSlot>(parameters, release.slot);
    return release;
}

// kBytesMessage.
inline constexpr char kBytesParameters[] = "(tu)";
enum BytesField : std::size_t { kBytesLength, kBytesSlot, kBytesFields };
static_assert(message_layout::field_count(kBytesParameters) == kBytesFields);
using BytesLayout = message_layout::Layout<kBytesParameters>;

struct BytesFields {
    std::uint64_t length = 0;
    std::uint32_t slot = 0;
};

inline GVariant* bytes_parameters(const BytesFields& bytes) {
    std::array<GVariant*, kBytesFields> fields{};
    fields[kBytesLength] = BytesLayout::make<kBytesLength>(bytes.length);
    fields[kBytesSlot] = BytesLayout::make<kBytesSlot>(bytes.slot);
    return g_variant_new_tuple(fields.data(), fields.size());
}

inline std::optional<BytesFields> read_bytes(GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kBytesParameters))) return {};
    BytesFields bytes;
    BytesLayout::read<kBytesLength>(parameters, bytes.length);
    BytesLayout::read<kBytesSlot>(parameters, bytes.slot);
    return bytes;
}

// kEnvelopeMessage and kEventBlockMessage: the text's length.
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
