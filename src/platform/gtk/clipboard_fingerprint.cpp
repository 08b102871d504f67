#include "platform/gtk/clipboard_fingerprint.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/gtk/callback_data.hpp"

namespace mv::platform {
namespace {

// GTK's own requests about a selection, not content another program offers.
constexpr std::string_view kRequestTypes[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"};
// An owner that has not answered every type by then gives what was read.
constexpr guint kPatienceMs = 5000;

struct Reading {
    std::function<void(ClipboardFingerprint)> done;
    std::set<std::string> skip;  // left unread earlier, where the types are the same
    std::vector<std::string> earlier_types;
    ClipboardFingerprint found;
    std::size_t next = 0;
    std::size_t bytes = 0;
    guint patience = 0;
    bool answered = false;
};

// Both the answer and the time limit may come: the first one counts.
void answer(const std::shared_ptr<Reading>& reading) {
    if (reading->answered) return;
    reading->answered = true;
    if (reading->patience != 0) g_source_remove(reading->patience);
    reading->patience = 0;
    reading->done(std::move(reading->found));
}

void read_next(GtkClipboard* clipboard, std::unique_ptr<std::shared_ptr<Reading>> reading);

void on_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> holder = take_from_glib<std::shared_ptr<Reading>>(user_data);
    Reading& reading = **holder;
    if (reading.answered) return;
    const std::string& type = reading.found.types[reading.next++];
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    // A type whose content cannot be read tells nothing, and is not asked
    // for again: a read the desktop ended as the focus moved may have had
    // its owner send much of it, and would again at every focus.
    if (length < 0) {
        reading.found.left_unread.insert(type);
    } else {
        reading.bytes += static_cast<std::size_t>(length);
        if (reading.bytes > kComparedBytes) {
            reading.found.left_unread.insert(type);
            return answer(*holder);
        }
        g_autoptr(GChecksum) sum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(sum, gtk_selection_data_get_data(data), length);
        reading.found.sums[type] = std::to_string(length) + ":" + g_checksum_get_string(sum);
    }
    read_next(clipboard, std::move(holder));
}

void read_next(GtkClipboard* clipboard, std::unique_ptr<std::shared_ptr<Reading>> holder) {
    Reading& reading = **holder;
    const bool same_types = reading.found.types == reading.earlier_types;
    while (reading.next < reading.found.types.size() && same_types &&
           reading.skip.contains(reading.found.types[reading.next]))
        reading.found.left_unread.insert(reading.found.types[reading.next++]);
    if (reading.next == reading.found.types.size()) return answer(*holder);
    GdkAtom type = gdk_atom_intern(reading.found.types[reading.next].c_str(), FALSE);
    gtk_clipboard_request_contents(clipboard, type, on_contents, give_to_glib(std::move(holder)));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<std::shared_ptr<Reading>> holder = take_from_glib<std::shared_ptr<Reading>>(user_data);
    Reading& reading = **holder;
    if (reading.answered) return;
    std::vector<std::string>& types = reading.found.types;
    for (gint i = 0; atoms != nullptr && i < count; ++i) {
        g_autofree gchar* name = gdk_atom_name(atoms[i]);
        if (std::find(std::begin(kRequestTypes), std::end(kRequestTypes), name) == std::end(kRequestTypes))
            types.emplace_back(name);
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    // Our own clipboard (a list, a page's copy) keeps its content until
    // another program copies, which ends our ownership: its types say
    // enough. Asking our own owner through the display, as GTK does on
    // Wayland, can leave what other programs then paste empty.
    if (gdk_selection_owner_get_for_display(gtk_clipboard_get_display(clipboard), GDK_SELECTION_CLIPBOARD) != nullptr)
        return answer(*holder);
    read_next(clipboard, std::move(holder));
}

}  // namespace

bool shows_other_content(const ClipboardFingerprint& before, const ClipboardFingerprint& now) {
    if (now.types.empty()) return false;
    if (before.types != now.types) return true;
    for (const auto& [type, sum] : now.sums) {
        const auto earlier = before.sums.find(type);
        if (earlier != before.sums.end() && earlier->second != sum) return true;
    }
    return false;
}

void read_clipboard_fingerprint(GtkClipboard* clipboard, const ClipboardFingerprint& earlier,
                                std::function<void(ClipboardFingerprint)> done) {
    auto reading = std::make_shared<Reading>();
    reading->done = std::move(done);
    reading->skip = earlier.left_unread;
    reading->earlier_types = earlier.types;
    reading->patience = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPatienceMs,
        [](gpointer data) -> gboolean {
            const auto& reading = *static_cast<std::shared_ptr<Reading>*>(data);
            reading->patience = 0;
            answer(reading);
            return G_SOURCE_REMOVE;
        },
        give_to_glib(std::make_unique<std::shared_ptr<Reading>>(reading)), destroy_glib_data<std::shared_ptr<Reading>>);
    gtk_clipboard_request_targets(clipboard, on_targets,
                                  give_to_glib(std::make_unique<std::shared_ptr<Reading>>(reading)));
}

}  // namespace mv::platform
