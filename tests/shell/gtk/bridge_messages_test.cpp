// Each message as one side builds it and the other reads it, after crossing
// as bytes: both sides use one layout.
#include "shell/gtk/bridge_messages.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mv::shell::gtk {
namespace {

// The parameters as the other process receives them: their serialised
// bytes, not trusted to be well formed.
GVariant* crossed(GVariant* built) {
    // Takes a reference to built, sinking it if it is floating, so the unref below balances it.
    g_variant_ref_sink(built);
    // A fresh reference to the serialised data. The received value holds its own reference, so
    // this one is dropped right after.
    GBytes* bytes = g_variant_get_data_as_bytes(built);
    // FALSE marks the data untrusted, as it would be from another process, so GLib checks it when
    // it is read. The result is sunk so that Crossed owns it.
    GVariant* received = g_variant_ref_sink(g_variant_new_from_bytes(g_variant_get_type(built), bytes, FALSE));
    g_bytes_unref(bytes);
    g_variant_unref(built);
    return received;
}

// Owns the one reference crossed() returns and drops it on scope exit. Copying is deleted so the
// reference is never dropped twice.
struct Crossed {
    explicit Crossed(GVariant* built) : value(crossed(built)) {}
    ~Crossed() { g_variant_unref(value); }
    Crossed(const Crossed&) = delete;
    Crossed& operator=(const Crossed&) = delete;
    GVariant* value;
};

TEST(BridgeMessages, CallCrossesFieldByField) {
    // The cases reach the extremes: the largest sender and write slot, empty strings, non-ASCII
    // text, and each data kind.
    const CallFields cases[] = {
        {.sender = 1, .document_address = "https://127.0.0.1:8443/remote", .command = "desktop_file_read_chunk",
         .payload = R"({"args":{"path":"/tmp/ä"}})", .data_kind = kDataNone, .data_text = "", .write_slot = 0},
        {.sender = std::numeric_limits<std::uint64_t>::max(), .document_address = "", .command = "desktop_download_write",
         .payload = "", .data_kind = kDataBytes, .data_text = "", .write_slot = std::numeric_limits<std::uint32_t>::max()},
        {.sender = 7, .document_address = "mirovane://localhost/setup.html", .command = "desktop_clipboard_receive_write",
         .payload = R"({"args":{}})", .data_kind = kDataText, .data_text = "not base64 ✓", .write_slot = 3},
    };
    for (const CallFields& sent : cases) {
        SCOPED_TRACE(sent.command);
        const Crossed parameters(call_parameters(sent));
        const std::optional<CallFields> read = read_call(parameters.value);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->sender, sent.sender);
        // The text fields are C strings and are compared by content.
        EXPECT_STREQ(read->document_address, sent.document_address);
        EXPECT_STREQ(read->command, sent.command);
        EXPECT_STREQ(read->payload, sent.payload);
        EXPECT_EQ(read->data_kind, sent.data_kind);
        EXPECT_STREQ(read->data_text, sent.data_text);
        EXPECT_EQ(read->write_slot, sent.write_slot);

        // The head leaves the texts unread.
        const std::optional<CallFields> head = read_call_head(parameters.value);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->sender, sent.sender);
        EXPECT_STREQ(head->document_address, sent.document_address);
        EXPECT_STREQ(head->command, sent.command);
        // read_call_head returns the payload and data text as empty strings; every other field
        // matches the full read.
        EXPECT_STREQ(head->payload, "");
        EXPECT_EQ(head->data_kind, sent.data_kind);
        EXPECT_STREQ(head->data_text, "");
        EXPECT_EQ(head->write_slot, sent.write_slot);
    }
}

// Each field at its bound passes and one byte past it is refused in fixed
// words, from the sizes the crossed message declares.
TEST(BridgeMessages, CallFieldsPastTheirBoundsAreRefused) {
    const std::string name(kMaxNameBytes, 'c');
    const std::string address = "http://127.0.0.1/#" + std::string(kMaxDocumentAddress - 18, 'd');
    // The payload and the data text count together against kMaxCallArguments. Two halves pass; one
    // byte more, in either field, is refused.
    const std::string half(kMaxCallArguments / 2, 'a');
    const struct {
        const char* what;
        std::string document, command, payload, data_text;
        const char* refusal;
    } cases[] = {
        {"all at their bounds", address, name, half, half, nullptr},
        {"a long command", address, name + "c", "", "", kCommandNameTooLong},
        {"a long document", address + "d", "get_client_info", "", "", kDocumentTooLong},
        {"long texts together", "", "get_client_info", half, half + "a", kArgumentsTooLarge},
        {"a long payload", "", "get_client_info", half + half + "a", "", kArgumentsTooLarge},
        {"empty fields", "", "", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Crossed parameters(call_parameters({.document_address = c.document.c_str(), .command = c.command.c_str(),
                                                  .payload = c.payload.c_str(), .data_text = c.data_text.c_str()}));
        // nullptr on both sides means nothing is refused; otherwise the refusal texts are compared
        // by content.
        EXPECT_STREQ(oversized_call_field(parameters.value), c.refusal);
    }
    const Crossed other(text_parameters(name.c_str()));
    // Parameters of another layout give nullptr: this check does not refuse them.
    EXPECT_EQ(oversized_call_field(other.value), nullptr);
}

TEST(BridgeMessages, RepliesAndReleasesCrossFieldByField) {
    // 1 << 40 needs more than 32 bits, so a length this large must come through intact.
    const Crossed bytes(bytes_parameters({.length = 1ULL << 40, .slot = 5}));
    const auto read_bytes_fields = read_bytes(bytes.value);
    ASSERT_TRUE(read_bytes_fields);
    EXPECT_EQ(read_bytes_fields->length, 1ULL << 40);
    EXPECT_EQ(read_bytes_fields->slot, 5U);

    // A sender with only the top bit set checks that all 64 bits come through.
    const Crossed release(release_parameters({.sender = 1ULL << 63, .slot = 2}));
    const auto read_release_fields = read_release(release.value);
    ASSERT_TRUE(read_release_fields);
    EXPECT_EQ(read_release_fields->sender, 1ULL << 63);
    EXPECT_EQ(read_release_fields->slot, 2U);

    const Crossed envelope(envelope_parameters(123456789));
    EXPECT_EQ(read_envelope(envelope.value), 123456789U);

    const Crossed text(text_parameters(R"({"ok":true,"value":"é"})"));
    EXPECT_EQ(read_text(text.value), R"({"ok":true,"value":"é"})");

    // A map of label ids to names, with a non-ASCII name, must come back equal.
    const InitialLabels labels = {{1, "main"}, {42, "session-ü"}};
    const Crossed data(initial_labels_data(labels));
    EXPECT_EQ(read_initial_labels(data.value), labels);
}

// Parameters of another layout, or none, are never read as the message.
TEST(BridgeMessages, ReadersRefuseOtherLayouts) {
    const Crossed call(call_parameters({.command = "open_settings"}));
    const Crossed text(text_parameters("{}"));
    const Crossed envelope(envelope_parameters(1));
    const Crossed release(release_parameters({.sender = 1, .slot = 1}));

    // A null pointer or another layout gives an empty optional.
    EXPECT_FALSE(read_call(nullptr));
    EXPECT_FALSE(read_call(text.value));
    EXPECT_FALSE(read_call(release.value));
    EXPECT_FALSE(read_release(call.value));
    EXPECT_FALSE(read_bytes(envelope.value));
    EXPECT_FALSE(read_envelope(text.value));
    EXPECT_FALSE(read_envelope(nullptr));
    EXPECT_FALSE(read_text(envelope.value));
    EXPECT_FALSE(read_text(nullptr));
    // read_initial_labels signals a wrong layout or null with an empty map rather than an
    // optional.
    EXPECT_TRUE(read_initial_labels(text.value).empty());
    EXPECT_TRUE(read_initial_labels(nullptr).empty());
}

}  // namespace
}  // namespace mv::shell::gtk
