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
#include <string>
#include <thread>
#include <vector>

#include "permissions/access.hpp"
#include "shell/browser_arguments.hpp"
#include "platform/shared_memory.hpp"
#include "shell/event_listeners.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/label_registry.hpp"
#include "support/json.hpp"

namespace mv::shell::gtk {

class GtkShellImpl;

// One labelled window with its one webview, which carries the same label.
struct NativeWindow {
    GtkShellImpl* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool file_drop_handler = true;
    std::vector<MenuCommand> menu_commands;
    // Never reused: with the page's address it keys the lane of the page's
    // queued calls, so a later window with the same label never waits on
    // this one's.
    std::uint64_t instance = next_window_instance();
    // Lives as long as the window: queued calls of a window that has gone
    // are refused rather than run.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);

    static std::uint64_t next_window_instance() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    // The shared memory of this view's bytes answers: its web process sees
    // no other view's bytes. Replaced when that process ends; answers in
    // flight keep theirs.
    std::shared_ptr<platform::SharedBytesPool> answer_pool = std::make_shared<platform::SharedBytesPool>();
    // The mapped shared memory of this view's byte writes.
    std::shared_ptr<platform::ReceivedBlocks> write_blocks = std::make_shared<platform::ReceivedBlocks>();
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
    int run(std::function<Status()> setup_hook) override;

    // For the backend's own parts (UI thread only).
    NativeWindow* find_window(std::string_view label);
    // The window label of every webview by its page id, for the extension's
    // initialisation data.
    GVariant* labels_by_page_id() const;
    const permissions::PermissionAuthority& authority() const { return *options_.authority; }
    const CommandHandler& command_handler() const { return handler_; }
    EventListeners& listeners() { return listeners_; }
    // Delivers an event to the listening webviews: to every one, or only to
    // the one labelled target.
    void deliver_event(std::string_view event, const OrderedJson& payload, const std::string* target = nullptr);
    // Clears the browsing data of the shared persistent store; done() runs on
    // the UI thread with the outcome.
    void clear_all_browsing_data(std::function<void(Status)> done);
    // Opens a link with the system's default handler; done() on the UI thread.
    void open_with_system(const std::string& url, std::function<void(Status)> done);

private:
    void drain_posted();
    Status build_now(WindowSpec spec);
    void ensure_web_context();
    void on_window_destroyed(NativeWindow* window);
    void quit_if_no_window();

    static gboolean on_posted(gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer data);

    GtkShellOptions options_;
    std::thread::id ui_thread_;
    CommandHandler handler_;

    LabelRegistry labels_;

    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    bool drain_scheduled_ = false;
    bool loop_ended_ = false;

    // UI thread only.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    EventListeners listeners_;
    WebKitWebsiteDataManager* data_manager_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    BrowserArguments browser_arguments_;
    GdkPixbuf* icon_ = nullptr;
};

// Parts of the backend, each in its own file.
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data_manager);
// Points the context at the folder of the web-process extension and hands
// each new web process the labels of the webviews.
void load_web_extension(WebKitWebContext* context, GtkShellImpl& shell);
void register_local_scheme(WebKitWebContext* context);
void attach_bridge_channel(NativeWindow* window);
void attach_file_drop(NativeWindow* window);
// A failed load of a panel page shows the local error page instead.
void attach_load_failures(NativeWindow* window);
// An http or https address: a panel's page.
bool is_panel_address(const char* uri);
// The window's own entries in its page's context menu.
void attach_context_menu(NativeWindow* window);
// The local pages' background behind the view, shown until a page paints.
void give_local_background(GtkWidget* window);
// Script dialogs as the client's own non-blocking dialogs.
void attach_script_dialogs(NativeWindow* window);
// Puts a new webview like the window's own in its place, with an empty history.
void renew_view(NativeWindow* window);
// The shell's own "plugin:" commands; false for a key it does not implement.
bool run_shell_command(GtkShellImpl& shell, NativeWindow& caller, CommandCall call);
// The access check of every page call, from any thread: the caller is the
// window by its label and the calling document by its address as the
// web-process extension took it when it installed the page API.
Status check_access(const permissions::PermissionAuthority& authority, std::string_view key,
                    const std::string& window_label, const std::string& document_url);
bool is_local_page_url(const std::string& url);

inline constexpr const char* kLocalScheme = "mirovane";
inline constexpr const char* kLocalOrigin = "mirovane://localhost";

}  // namespace mv::shell::gtk
