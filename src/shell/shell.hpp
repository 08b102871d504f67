#pragma once
// The desktop webview shell as the system code sees it: labelled windows with
// one webview each, an event loop on the UI thread that accepts closures from
// any thread, and page calls delivered to one command handler.
// The GTK/WebKit backend lives in gtk/; tests use a fake.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/document_id.hpp"
#include "support/answer.hpp"
#include "support/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv::shell {

// What the shell writes before the text of a failed setup hook.
inline constexpr std::string_view kSetupFailedPrefix = "Failed to setup app: error encountered during setup hook: ";

struct InitScript {
    std::string source;
    bool main_frame_only = true;
};

// An entry that a window adds to its page's context menu, after the
// engine's own (Back, Forward, Reload…); run is called on the UI thread.
struct MenuCommand {
    std::string label;
    std::function<void()> run;
};

struct WindowSpec {
    std::string label;
    std::string url;  // absolute; local pages through Shell::local_page_url
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool center = false;
    // Scripts beyond the bridge script, which every page gets.
    std::vector<InitScript> init_scripts;
    bool clipboard_access = true;
    bool background_throttling = false;
    bool file_drop_handler = true;
    bool devtools = false;
    std::vector<MenuCommand> menu_commands;
};

// The one-shot answer channel back to the calling page; usable from any
// thread. A second answer is ignored.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void answer(const Answer& answer) = 0;
    // Room for a bytes answer of capacity bytes, lent by a carrier that can
    // take the bytes where they lie (shared memory the web process maps), so
    // that a command writes them in place and answers RoomBytes{count}.
    // Empty when the carrier lends none: the command answers RawBytes.
    // Valid until the call is answered; lending again ends the earlier room.
    virtual std::span<std::uint8_t> bytes_room(std::size_t capacity) {
        (void)capacity;
        return {};
    }
};

// One permitted page call, handed whole to the command handler.
// The most a call may carry (arguments and bytes) to be read on the UI
// thread: a 64 KiB piece and its arguments.
inline constexpr std::size_t kMostReadOnUiThread = 64 * 1024 + 4096;

struct CommandCall {
    std::string window_label;  // the window holding the calling webview
    std::string command;       // the name as the page wrote it
    Payload payload;
    std::shared_ptr<Responder> responder;
    // The decoded "dataBase64" of a byte write (desktop_download_write,
    // desktop_clipboard_receive_write) when the bridge carried it as bytes;
    // the key is then absent from the arguments. The bytes stay valid while
    // this is held.
    std::shared_ptr<const std::span<const std::uint8_t>> write_data = nullptr;
    // The document the call came from: its queued calls wait only for each
    // other's, and what it opens goes when it ends. None: a call made in
    // process, keyed by its window label.
    std::optional<DocumentId> document = std::nullopt;
    // The document as the lanes of its queued calls and the owners of what
    // it opens name it.
    std::string document_key() const { return document ? document->key() : window_label; }
    // Checks the caller's rights again, with the caller the call was first
    // checked with; a refusal is the text the call is answered with. Work
    // that waited in a queue runs only after it passes. Null: nothing to
    // check again.
    std::function<Status()> recheck = nullptr;
    // Reads payload and write_data where the command runs, after the rights
    // check: the bridge hands calls over unread. A failure is the text the
    // call is answered with. Null: the call arrived read.
    std::function<Status(CommandCall&)> read_payload = nullptr;
    // How many bytes the unread payload holds (its texts and a write's
    // bytes): past kMostReadOnUiThread the shell reads it off the UI thread
    // before it hands the call over.
    std::size_t unread_bytes = 0;

    // Reads the payload (read_payload) once, where the command runs; nothing
    // for a call that arrived read.
    Status read_payload_now() {
        auto read = std::exchange(read_payload, nullptr);
        return read ? read(*this) : Status{};
    }

    // Refers to this call: use it while the call lives.
    ArgReader args() const { return ArgReader(command, payload); }
    void answer(const Answer& a) const { responder->answer(a); }
};

// Runs on the UI thread for every permitted call whose key is not one of the
// shell's own "plugin:" commands. Returns false when it does not handle the
// name; the shell then fails the call with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall)>;

class Shell {
public:
    virtual ~Shell() = default;

    virtual bool on_ui_thread() const = 0;
    // Runs fn on the UI thread, in posting order. Fails when the event loop
    // no longer runs.
    virtual Status post(std::function<void()> fn) = 0;

    virtual std::vector<std::string> window_labels() const = 0;
    virtual bool has_window(std::string_view label) const = 0;
    // The address the window's webview shows or is loading; on the UI thread
    // only (nullopt elsewhere, and for a label without a built window).
    virtual std::optional<std::string> page_url(std::string_view label) const = 0;

    // Window requests. On the UI thread build, navigate and focus act at
    // once; on any other thread they are posted and not waited for. A close
    // is always posted. A build checks and reserves its label at once in the
    // calling thread and fails for a label still registered.
    virtual Status build_window(WindowSpec spec) = 0;
    virtual Status navigate(std::string_view label, std::string url) = 0;
    virtual Status focus(std::string_view label) = 0;
    virtual Status close(std::string_view label) = 0;
    // Clears the browsing data of every webview (one store, shared by all
    // windows). From another thread it returns once the data is gone; on the
    // UI thread, which cannot wait for itself, the clearing finishes later.
    virtual Status clear_browsing_data() = 0;

    // The address of a local page ("setup.html") on our own scheme.
    virtual std::string local_page_url(std::string_view page) const = 0;
};

}  // namespace mv::shell
