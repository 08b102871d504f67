#include "platform/gtk/clipboard_fingerprint.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace mv::platform {
namespace {

// The types whose content is checked, in order of preference.
constexpr const char* kContentTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "text/uri-list",
                                         "x-special/gnome-copied-files"};
// An owner that does not answer by then gives no fingerprint.
constexpr guint kPatienceMs = 5000;

struct Reading {
    std::function<void(ClipboardFingerprint)> done;
    std::string types;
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

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> reading(static_cast<std::shared_ptr<Reading>*>(user_data));
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    g_autofree gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                             length > 0 ? gtk_selection_data_get_data(data) : nullptr,
                                             length > 0 ? static_cast<gsize>(length) : 0);
    std::string fingerprint = (*reading)->types + "\n" + std::to_string(length) + ":" + sum;
    answer(*reading, std::move(fingerprint));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> reading(static_cast<std::shared_ptr<Reading>*>(user_data));
    std::vector<std::string> names;
    for (gint i = 0; atoms != nullptr && i < count; ++i) {
        g_autofree gchar* name = gdk_atom_name(atoms[i]);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) (*reading)->types += name + " ";
    for (const char* type : kContentTypes) {
        if (std::find(names.begin(), names.end(), type) != names.end()) {
            gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(type), on_contents,
                                           reading.release());
            return;
        }
    }
    answer(*reading, (*reading)->types);
}

}  // namespace

void read_clipboard_fingerprint(GtkClipboard* clipboard, std::function<void(ClipboardFingerprint)> done) {
    auto reading = std::make_shared<Reading>();
    reading->done = std::move(done);
    reading->patience = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPatienceMs,
        [](gpointer data) -> gboolean {
            const auto& reading = *static_cast<std::shared_ptr<Reading>*>(data);
            reading->patience = 0;
            answer(reading, std::nullopt);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Reading>(reading), [](gpointer data) { delete static_cast<std::shared_ptr<Reading>*>(data); });
    gtk_clipboard_request_targets(clipboard, on_targets, new std::shared_ptr<Reading>(reading));
}

}  // namespace mv::platform
