#pragma once
// Inside the GTK backend: the shell object and its native windows. GTK and
// WebKit objects are touched on the UI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "permissions/access.hpp"
#include "shell/browser_arguments.hpp"
#include "shell/call_order.hpp"
#include "platform/bridge_memory.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/gtk/object_ref.hpp"
#include "platform/shared_memory.hpp"
#include "shell/event_listeners.hpp"
#include "shell/gtk/event_message.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/view_state.hpp"
#include "shell/label_registry.hpp"
#include "shell/shell_command_names.hpp"
#include "support/json.hpp"

namespace mv::shell::gtk {

class GtkShellImpl;

// A document that calls through the bridge, read once at its first call:
// the address its web process names, and the caller the access check takes
// for it (an address not of the committed page's origin matches no grant).
struct CallingDocument {
    std::string named;
    std::string address;  // as judged: named, or empty
    std::shared_ptr<const permissions::PreparedCaller> caller;
};

// One labelled window with its one webview, which carries the same label.
struct NativeWindow {
    GtkShellImpl* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // What the backend keeps about view: made with it, replaced with it.
    std::unique_ptr<ViewState> view_state;
    platform::ObjectRef<WebKitUserContentManager> content;
    bool file_drop_handler = true;
    // Whether script of the pages with clipboard rights may use the system
    // clipboard without a click.
    bool script_clipboard = true;
    std::vector<MenuCommand> menu_commands;
    // Never reused: part of the name of each document the window shows, so
    // that a later window with the same label never waits on this one's.
    std::uint64_t instance = next_window_instance();
    // The view's main-frame commits, counted up at each and for a new view:
    // the other part of the shown document's name. Shared with the page's
    // queued calls: those of a document the window has left, or of a window
    // that has gone (the count expires with it), are refused rather than run.
    std::shared_ptr<std::atomic<std::uint64_t>> commits = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The last document that called, while the committed page stays (UI
    // thread only).
    std::optional<CallingDocument> calling_document;
    // The other sites whose frames the shown document holds or is loading,
    // from the first such frame's navigation until the next main-frame
    // commit (UI thread only). While there are any, the page has no script
    // clipboard, no engine download, and its dialogs name those sites.
    std::vector<std::string> outside_sites;
    // Starts the shown document's calls in the order its page made them,
    // though some are read off the UI thread first (UI thread only; made
    // with each view).
    std::unique_ptr<CallOrder> call_order;

    static std::uint64_t next_window_instance() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    // The document the view has committed last (CommandCall::document).
    DocumentId shown_document_id() const { return DocumentId{instance, commits->load()}; }
    // The shared memory of this view's bytes answers and writes: its web
    // process sees no other view's bytes. Started afresh when that process
    // ends and for a new view; calls in flight keep theirs.
    platform::BridgeMemory bridge_memory;
};

class GtkShellImpl final : public GtkShell {
public:
    explicit GtkShellImpl(GtkShellOptions options);
    ~GtkShellImpl() override;

    // Shell
    bool on_ui_thread() const override;
    Status post(std::function<void()> fn) override;
    std::vector<std::string> window_labels() const override;
    bool has_window(std::string_view label) const override;
    std::optional<std::string> page_url(std::string_view label) const override;
    Status build_window(WindowSpec spec) override;
    Status navigate(std::string_view label, std::string url) override;
    Status focus(std::string_view label) override;
    Status close(std::string_view label) override;
    Status clear_browsing_data() override;
    std::string local_page_url(std::string_view page) const override;

    // GtkShell
    void set_command_handler(CommandHandler handler) override;
    void set_document_end_handler(DocumentEndHandler handler) override;
    int run(std::function<Status()> setup_hook) override;

    // For the backend's own parts (UI thread only).
    NativeWindow* find_window(std::string_view label);
    NativeWindow* window_of_view(WebKitWebView* view);
    // The save dialog of the engine's downloads, as the pages' save command
    // shows it.
    platform::FileDialogs& save_dialogs();
    // The window label of every webview by its page id, for the extension's
    // initialisation data.
    GVariant* labels_by_page_id() const;
    const permissions::PermissionAuthority& authority() const { return *options_.authority; }
    std::optional<std::string> home_panel(std::string_view label) const {
        return options_.home_panel ? options_.home_panel(label) : std::nullopt;
    }
    const CommandHandler& command_handler() const { return handler_; }
    // Tells the document end handler that the window's shown document ends:
    // before the window shows another, and as it goes.
    void document_ends(const NativeWindow& window) const {
        if (document_end_handler_) document_end_handler_(window.shown_document_id());
    }
    EventListeners& listeners() { return listeners_; }
    // Delivers an event to the listening webviews: to every one, or only to
    // the one labelled target.
    void deliver_event(std::string_view event, const OrderedJson& payload, const std::string* target = nullptr);
    void deliver_event(std::string_view event, const EventMessage& message, const std::string* target = nullptr);
    // Clears the browsing data of the shared persistent store; done() runs on
    // the UI thread with the outcome.
    void clear_all_browsing_data(std::function<void(Status)> done);
    // Opens a link with the system's default handler; done() on the UI thread.
    void open_with_system(const std::string& url, std::function<void(Status)> done);
    // Gives a window the keyboard focus; done() on the UI thread, with an
    // error where the desktop did not give it.
    void focus_with_answer(std::string_view label, std::function<void(Status)> done);

private:
    Status build_now(WindowSpec spec);
    void ensure_web_context();
    void on_window_destroyed(NativeWindow* window);
    void quit_if_no_window();

    static void on_destroy(GtkWidget* widget, gpointer data);

    GtkShellOptions options_;
    std::thread::id ui_thread_;
    CommandHandler handler_;
    DocumentEndHandler document_end_handler_;

    LabelRegistry labels_;

    // The closures posted to the UI thread, shared with the source that
    // runs them: a source still pending when the shell goes finds them
    // dropped, never the shell.
    struct PostedClosures {
        std::mutex mutex;
        std::deque<std::function<void()>> closures;
        bool drain_scheduled = false;
        bool closed = false;  // the loop has ended, or the shell has gone
    };
    static void run_posted(PostedClosures& posted);
    std::shared_ptr<PostedClosures> posted_ = std::make_shared<PostedClosures>();

    // UI thread only.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    EventListeners listeners_;
    platform::ObjectRef<WebKitWebsiteDataManager> data_manager_;
    platform::ObjectRef<WebKitWebContext> context_;
    BrowserArguments browser_arguments_;
    platform::ObjectRef<GdkPixbuf> icon_;
    std::unique_ptr<platform::FileDialogs> save_dialogs_;
};

// The error of a command naming a window that does not exist.
std::string window_not_found(std::string_view label);

// Parts of the backend, each in its own file.
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data_manager);
// Points the context at the folder of the web-process extension and hands
// each new web process the labels of the webviews.
void load_web_extension(WebKitWebContext* context, GtkShellImpl& shell);
void register_local_scheme(WebKitWebContext* context);
// The engine's signals of a view, each with one handler that calls the
// concerns below in the order it writes down (view_signals.cpp).
void connect_view_signals(NativeWindow* window);
void attach_bridge_channel(NativeWindow* window);
void attach_file_drop(NativeWindow* window);
// A failed load of a panel page shows the local error page instead.
void attach_load_failures(NativeWindow* window);
// Escape declines the engine's login dialog (once per window: it outlasts
// the views it shows).
void attach_login_escape(NativeWindow* window);
// An http or https address: a panel's page.
bool is_panel_address(const char* uri);
// While one lives, the window's engine waits on the person (a login dialog,
// a page's own dialog): the bound on a panel page's answer does not run, and
// a whole bound starts again once the last one ends.
class UserWait {
public:
    explicit UserWait(NativeWindow* window);
    ~UserWait();
    UserWait(const UserWait&) = delete;
    UserWait& operator=(const UserWait&) = delete;

private:
    ViewHandle view_;
};
// The engine's own downloads: refused, or saved where the operator chooses.
void attach_engine_downloads(WebKitWebContext* context, GtkShellImpl& shell);
std::unique_ptr<platform::FileDialogs> make_save_dialogs(GtkShellImpl& shell);

// The navigation a view's decide-policy signal asks about, and the address
// it goes to (null when it has none); none for another kind of decision.
struct Navigation {
    WebKitNavigationAction* action;
    const char* uri;
};
std::optional<Navigation> navigation_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// The concerns of a view's engine signals, each in its own file. A decide
// step returns whether it has decided (no later step is asked).
// Which document the window shows, and the client's own loads
// (page_document.cpp).
void document_load_changed(NativeWindow& window, WebKitLoadEvent event);
void document_load_failed(NativeWindow& window, const char* failing_uri, const GError* error);
bool document_decide(NativeWindow& window, WebKitPolicyDecision* decision, const Navigation& navigation);
void document_process_ended(NativeWindow& window, WebKitWebProcessTerminationReason why);
// The person answered the question before leaving the shown page: stay.
void document_stayed(NativeWindow& window);
// Refuses navigations of remote pages to the local pages
// (navigation_policy.cpp).
bool local_pages_decide(NativeWindow& window, WebKitPolicyDecision* decision, const Navigation& navigation);
// Script access to the system clipboard (clipboard_access.cpp).
void clipboard_load_changed(NativeWindow& window, WebKitLoadEvent event);
void clipboard_load_failed(NativeWindow& window);
// A new document in the main frame for the bridge, and the end of the web
// process it talks to (bridge_channel.cpp).
void bridge_document_committed(NativeWindow& window);
void bridge_process_ended(NativeWindow& window);
// The error page in place of what cannot be shown (load_failures.cpp).
void failures_load_changed(NativeWindow& window, WebKitLoadEvent event);
bool failures_load_failed(NativeWindow& window, const char* failing_uri, const GError* error);
void failures_process_ended(NativeWindow& window, WebKitWebProcessTerminationReason why);
// A panel page load redirected off the saved panel's origin shows the local
// error page instead (panel_origin_watch.cpp).
void panel_origin_decide(NativeWindow& window, const Navigation& navigation);
void panel_origin_load_changed(NativeWindow& window, WebKitLoadEvent event);
// Follows the frames of other sites that the shown document holds
// (NativeWindow::outside_sites; outside_frames.cpp).
void outside_frames_decide(NativeWindow& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
void outside_frames_load_changed(NativeWindow& window, WebKitLoadEvent event);

// The address of the document the view shows: while a load is pending, the
// page it leaves; empty where it is not known.
const std::string& shown_document_uri(const NativeWindow& window);
// Whether that document has the rights of the command key in its window.
bool shown_document_has_rights(NativeWindow* window, std::string_view key);
// Every load the client itself begins goes through here.
void load_page(NativeWindow& window, const std::string& uri);
// Whether the navigation to uri is the client's last own load (once).
bool take_client_load(NativeWindow& window, const char* uri);
// Whether the navigation being decided is the client's own pending load
// (for the checks after the one that tells).
bool is_client_load_navigation(const NativeWindow& window, const Navigation& navigation);
// Script access to the system clipboard for the pages with clipboard rights.
void attach_clipboard_access(NativeWindow* window);
// Takes the view's script clipboard away at once.
void withdraw_script_clipboard(NativeWindow* window);
// For a log line of a power refused: " (the page holds content of other
// sites: a b)", or nothing while the page holds none.
std::string outside_sites_note(const NativeWindow& window);
// The window's own entries in its page's context menu.
void attach_context_menu(NativeWindow* window);
// The local pages' background behind the view, shown until a page paints.
void give_local_background(GtkWidget* window);
// Script dialogs as the client's own non-blocking dialogs.
void attach_script_dialogs(NativeWindow* window);
// A page's print: refused from a page of another site than the panel's or
// ours, and while the page holds content of other sites.
void attach_page_print(NativeWindow* window);
// Puts a new webview like the window's own in its place, with an empty history.
void renew_view(NativeWindow* window);
// The shell's own "plugin:" commands; false for a key it does not implement.
// The call stays the caller's: what it holds is dropped where the caller
// drops it.
bool run_shell_command(GtkShellImpl& shell, NativeWindow& caller, const CommandCall& call);

// An emit whose event and message are made, from any thread: the UI thread
// then only hands the message to the listening views.
struct ReadyEvent {
    std::string event;
    std::shared_ptr<const EventMessage> message;
};
// The emit of call, whose payload is read; a failure is its answer.
Result<ReadyEvent> ready_event_emit(const CommandCall& call);
// On the UI thread: delivers a ready emit and answers call.
void finish_event_emit(GtkShellImpl& shell, const Result<ReadyEvent>& ready, const CommandCall& call);
// The access check of every page call, from any thread: the caller is the
// window by its label and the calling document by its address as the
// web-process extension took it when it installed the page API.
Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const std::string& window_label, const std::string& document_url);
// The same with the caller read before (page_caller), for the calls of one
// document.
Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const permissions::PreparedCaller& caller);
std::shared_ptr<const permissions::PreparedCaller> page_caller(const std::string& window_label,
                                                               const std::string& document_url);
bool is_local_page_url(const std::string& url);

inline constexpr const char* kLocalScheme = "mirovane";
inline constexpr const char* kLocalOrigin = "mirovane://localhost";

}  // namespace mv::shell::gtk
