#include "platform/gtk/clipboard_fingerprint.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/callback_data.hpp"

namespace mv::platform {
namespace {

// GTK's own requests about a selection, not content another program offers.
constexpr std::string_view kRequestTypes[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"};
// An owner that has not answered every type by then gives no fingerprint.
constexpr guint kPatienceMs = 5000;

struct ChecksumFree {
    void operator()(GChecksum* sum) const { g_checksum_free(sum); }
};

struct Reading {
    std::function<void(ClipboardFingerprint)> done;
    std::vector<std::string> types;  // sorted; read one after the other
    std::size_t next = 0;
    std::size_t bytes = 0;
    std::string sizes;  // each type read and its length
    std::unique_ptr<GChecksum, ChecksumFree> sum{g_checksum_new(G_CHECKSUM_SHA256)};
    guint patience = 0;
    bool answered = false;
};

// Both the answer and the time limit may come: the first one counts.
void answer(const std::shared_ptr<Reading>& reading, ClipboardFingerprint fingerprint) {
    if (reading->answered) return;
    reading->answered = true;
    if (reading->patience != 0) g_source_remove(reading->patience);
    reading->patience = 0;
    reading->done(std::move(fingerprint));
}

void add(GChecksum* sum, std::string_view text) {
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
}

void read_next(GtkClipboard* clipboard, std::unique_ptr<std::shared_ptr<Reading>> reading);

void on_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> holder = take_from_glib<std::shared_ptr<Reading>>(user_data);
    Reading& reading = **holder;
    if (reading.answered) return;
    const std::string& type = reading.types[reading.next++];
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    // A type whose content cannot be read would make any two clipboards
    // offering it look alike.
    if (length < 0) return answer(*holder, std::unexpected("its owner did not give the type " + type));
    reading.bytes += static_cast<std::size_t>(length);
    if (reading.bytes > kFingerprintedBytes)
        return answer(*holder, std::unexpected("it holds more than " + std::to_string(kFingerprintedBytes >> 20) +
                                               " MiB"));
    reading.sizes += type + ":" + std::to_string(length) + " ";
    add(reading.sum.get(), type + "\n" + std::to_string(length) + "\n");
    g_checksum_update(reading.sum.get(), gtk_selection_data_get_data(data), length);
    read_next(clipboard, std::move(holder));
}

void read_next(GtkClipboard* clipboard, std::unique_ptr<std::shared_ptr<Reading>> holder) {
    Reading& reading = **holder;
    if (reading.next == reading.types.size()) {
        std::string fingerprint = reading.sizes + "\n";
        fingerprint += g_checksum_get_string(reading.sum.get());
        return answer(*holder, std::move(fingerprint));
    }
    GdkAtom type = gdk_atom_intern(reading.types[reading.next].c_str(), FALSE);
    gtk_clipboard_request_contents(clipboard, type, on_contents, give_to_glib(std::move(holder)));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> holder = take_from_glib<std::shared_ptr<Reading>>(user_data);
    Reading& reading = **holder;
    if (reading.answered) return;
    for (gint i = 0; atoms != nullptr && i < count; ++i) {
        g_autofree gchar* name = gdk_atom_name(atoms[i]);
        if (std::find(std::begin(kRequestTypes), std::end(kRequestTypes), name) == std::end(kRequestTypes))
            reading.types.emplace_back(name);
    }
    std::sort(reading.types.begin(), reading.types.end());
    reading.types.erase(std::unique(reading.types.begin(), reading.types.end()), reading.types.end());
    read_next(clipboard, std::move(holder));
}

}  // namespace

bool same_clipboard(const ClipboardFingerprint& a, const ClipboardFingerprint& b) { return a && b && *a == *b; }

void read_clipboard_fingerprint(GtkClipboard* clipboard, std::function<void(ClipboardFingerprint)> done) {
    auto reading = std::make_shared<Reading>();
    reading->done = std::move(done);
    reading->patience = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPatienceMs,
        [](gpointer data) -> gboolean {
            const auto& reading = *static_cast<std::shared_ptr<Reading>*>(data);
            reading->patience = 0;
            answer(reading, std::unexpected("its owner did not answer within " + std::to_string(kPatienceMs / 1000) +
                                            " seconds"));
            return G_SOURCE_REMOVE;
        },
        give_to_glib(std::make_unique<std::shared_ptr<Reading>>(reading)), destroy_glib_data<std::shared_ptr<Reading>>);
    gtk_clipboard_request_targets(clipboard, on_targets,
                                  give_to_glib(std::make_unique<std::shared_ptr<Reading>>(reading)));
}

}  // namespace mv::platform
