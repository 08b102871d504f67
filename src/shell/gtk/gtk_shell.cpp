#include "shell/gtk/gtk_shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>

#include "platform/file_io.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/ui_thread_post.hpp"
#include "platform/gtk/ui_thread_wait.hpp"
#include "shell/error_page.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell {

Result<std::unique_ptr<GtkShell>> create_gtk_shell(GtkShellOptions options) {
    if (options.authority == nullptr) return fail("the shell needs a permission authority");
    // Both parts of every window's WM_CLASS are the application identifier,
    // which the desktop entry names as its StartupWMClass. GTK's start
    // derives a capitalised class from the program name: set it after.
    g_set_prgname(options.app_identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    gdk_set_program_class(options.app_identifier.c_str());
    return std::unique_ptr<GtkShell>(new gtk::GtkShellImpl(std::move(options)));
}

}  // namespace mv::shell

namespace mv::shell::gtk {

std::string window_not_found(std::string_view label) {
    return "window `" + std::string(label) + "` not found";
}

namespace {

constexpr const char* kLoopEnded = "the event loop is not running";

// Whether the view's history holds a panel's page, or the error page that
// would load one again; the local pages alone may stay.
bool history_reaches_panel_pages(WebKitWebView* view, const std::string& error_page) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    // The list is ours; its items stay the history's.
    g_autoptr(GList) items = g_list_concat(webkit_back_forward_list_get_back_list(list),
                                 webkit_back_forward_list_get_forward_list(list));
    if (WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list)) {
        items = g_list_prepend(items, current);
    }
    bool found = false;
    for (GList* item = items; item != nullptr && !found; item = item->next) {
        const char* uri = webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data));
        if (uri == nullptr) continue;
        found = is_panel_address(uri) || is_error_page(uri, error_page);
    }
    return found;
}

// The logins, cookies and site data are the user's alone, whatever the
// creation mask: the folders that hold them are made (or narrowed) so that
// only the user may enter them, and the cookie jar is made readable by the
// user alone before the engine first writes it (its journal files take its
// mode). Failures are told and the client goes on: the engine makes what it
// needs itself.
void keep_to_the_user(std::initializer_list<std::filesystem::path> folders, const std::string& cookie_jar) {
    for (const std::filesystem::path& folder : folders) {
        if (Status made = platform::make_private_folder(folder); !made) {
            std::cerr << "[shell] the folder " << folder.string() << " could not be kept private: " << made.error()
                      << "\n";
        }
    }
    // Made only where nothing stands yet.
    auto jar = platform::open_for_writing(cookie_jar, platform::WriteMode::CreatePrivate);
    if (jar) (void)jar->close();
}

// Clearing the website data takes well under a second; a caller is never
// held longer than this.
constexpr std::chrono::seconds kClearWaitLimit{60};

// A plain picture for builds that pass no icon: a dark tile with a light bar.
platform::ObjectRef<GdkPixbuf> plain_icon() {
    auto icon = platform::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64));
    gdk_pixbuf_fill(icon.get(), 0x1f3a5fff);
    g_autoptr(GdkPixbuf) bar = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40, 10);
    gdk_pixbuf_fill(bar, 0xe8eef5ff);
    gdk_pixbuf_copy_area(bar, 0, 0, 40, 10, icon.get(), 12, 27);
    return icon;
}

}  // namespace

GtkShellImpl::GtkShellImpl(GtkShellOptions options)
    : options_(std::move(options)), ui_thread_(std::this_thread::get_id()) {
    if (options_.default_icon && options_.default_icon->width > 0 && options_.default_icon->height > 0 &&
        options_.default_icon->rgba.size() >=
            std::size_t{options_.default_icon->width} * options_.default_icon->height * 4) {
        const permissions::WindowIcon& icon = *options_.default_icon;
        icon_ = platform::ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
            static_cast<int>(icon.width * 4), nullptr, nullptr));
    } else {
        icon_ = plain_icon();
    }
    gtk_window_set_default_icon(icon_.get());
}

// What is posted and not yet run is dropped: it would reach a shell that
// has gone.
GtkShellImpl::~GtkShellImpl() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(posted_->mutex);
    posted_->closed = true;
    dropped.swap(posted_->closures);
}

bool GtkShellImpl::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Status GtkShellImpl::post(std::function<void()> fn) {
    std::lock_guard lock(posted_->mutex);
    if (posted_->closed) return fail(kLoopEnded);
    posted_->closures.push_back(std::move(fn));
    if (!posted_->drain_scheduled) {
        posted_->drain_scheduled = true;
        platform::post_to_ui_thread([posted = posted_] { run_posted(*posted); });
    }
    return {};
}

// Runs the closures posted so far, in order; closures they post run in the
// next round, after the loop has handled other events.
void GtkShellImpl::run_posted(PostedClosures& posted) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(posted.mutex);
        batch.swap(posted.closures);
        posted.drain_scheduled = false;
    }
    for (auto& fn : batch) fn();
}

std::vector<std::string> GtkShellImpl::window_labels() const { return labels_.labels(); }

bool GtkShellImpl::has_window(std::string_view label) const { return labels_.contains(label); }

std::optional<std::string> GtkShellImpl::page_url(std::string_view label) const {
    if (!on_ui_thread()) return std::nullopt;
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(it->second->view);
    return std::string(uri != nullptr ? uri : "");
}

NativeWindow* GtkShellImpl::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

NativeWindow* GtkShellImpl::window_of_view(WebKitWebView* view) {
    for (auto& [label, window] : windows_) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

platform::FileDialogs& GtkShellImpl::save_dialogs() {
    if (!save_dialogs_) save_dialogs_ = make_save_dialogs(*this);
    return *save_dialogs_;
}

Status GtkShellImpl::build_window(WindowSpec spec) {
    if (auto reserved = labels_.reserve(spec.label); !reserved) return reserved;
    if (on_ui_thread()) {
        if (auto built = build_now(spec); !built) {
            labels_.release(spec.label);
            return built;
        }
        return {};
    }
    const std::string label = spec.label;
    auto posted = post([this, spec = std::move(spec)]() mutable {
        const std::string label = spec.label;
        if (auto built = build_now(std::move(spec)); !built) {
            std::cerr << "[shell] window `" << label << "` could not be built: " << built.error() << "\n";
            if (labels_.release(label)) quit_if_no_window();
        }
    });
    if (!posted) labels_.release(label);
    return posted;
}

Status GtkShellImpl::navigate(std::string_view label, std::string url) {
    if (!on_ui_thread()) {
        return post([this, label = std::string(label), url = std::move(url)]() mutable {
            (void)navigate(label, std::move(url));
        });
    }
    NativeWindow* window = find_window(label);
    if (window == nullptr) return fail(window_not_found(label));
    // The client sends a window elsewhere when the panel changes, on sign-out
    // and on reset: history must not lead back to a panel's pages before.
    if (history_reaches_panel_pages(window->view, local_page_url("error.html"))) renew_view(window);
    load_page(*window, url);
    return {};
}

Status GtkShellImpl::focus(std::string_view label) {
    if (!on_ui_thread()) {
        return post([this, label = std::string(label)] { (void)focus(label); });
    }
    NativeWindow* window = find_window(label);
    if (window == nullptr) return fail(window_not_found(label));
    gtk_window_present(GTK_WINDOW(window->window));
    return {};
}

// Always posted, even from the UI thread: the window goes away after the
// current call has been answered.
Status GtkShellImpl::close(std::string_view label) {
    if (on_ui_thread() && find_window(label) == nullptr && !labels_.contains(label)) {
        return fail(window_not_found(label));
    }
    return post([this, label = std::string(label)] {
        if (NativeWindow* window = find_window(label)) gtk_widget_destroy(window->window);
    });
}

Status GtkShellImpl::clear_browsing_data() {
    if (on_ui_thread()) {
        // The loop cannot wait for itself: the clearing finishes later.
        clear_all_browsing_data([](Status) {});
        return {};
    }
    // Off the UI thread the caller waits until the data is gone, so that what
    // it does next (sign-out's login page) is never fetched with the old
    // cookies.
    auto cleared = platform::wait_for_ui_thread<Status>(
        [this](auto done) { clear_all_browsing_data(std::move(done)); }, kClearWaitLimit);
    if (!cleared) return fail("clearing the browsing data did not finish");
    return std::move(*cleared);
}

std::string GtkShellImpl::local_page_url(std::string_view page) const {
    std::string url = kLocalOrigin;
    if (!page.starts_with('/')) url += '/';
    url += page;
    return url;
}

void GtkShellImpl::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

void GtkShellImpl::set_document_end_handler(DocumentEndHandler handler) {
    document_end_handler_ = std::move(handler);
}

int GtkShellImpl::run(std::function<Status()> setup_hook) {
    (void)post([hook = std::move(setup_hook)] {
        if (auto ran = hook(); !ran) {
            std::cerr << kSetupFailedPrefix << ran.error() << std::endl;
            std::fflush(stdout);
            std::_Exit(1);
        }
    });
    gtk_main();
    {
        std::lock_guard lock(posted_->mutex);
        posted_->closed = true;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

void GtkShellImpl::on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    window->shell->on_window_destroyed(window);
}

void GtkShellImpl::on_window_destroyed(NativeWindow* window) {
    const std::string label = window->label;
    document_ends(*window);
    g_signal_handlers_disconnect_by_data(window->content.get(), window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    listeners_.clear(label);
    windows_.erase(label);
    // The loop ends only if no window is left once the closures posted so far
    // have run, so that a window closed to be replaced does not end it.
    if (labels_.release(label)) (void)post([this] { quit_if_no_window(); });
}

void GtkShellImpl::quit_if_no_window() {
    if (labels_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

void GtkShellImpl::ensure_web_context() {
    if (context_) return;
    // The final value of the browser-argument variable: the start routine and
    // the setup hook have both had their say by the time the first window is
    // built.
    browser_arguments_ = current_browser_arguments();
    const std::filesystem::path app_folder = options_.user_data_folder / options_.app_identifier;
    const std::filesystem::path base = app_folder / "webview";
    const std::string data_dir = (base / "data").string();
    const std::string cache_dir = (base / "cache").string();
    const std::string cookies = (base / "cookies.sqlite").string();
    keep_to_the_user({app_folder, base, base / "data", base / "cache"}, cookies);
    data_manager_ = platform::ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    webkit_website_data_manager_set_tls_errors_policy(
        data_manager_.get(),
        browser_arguments_.ignore_certificate_errors ? WEBKIT_TLS_ERRORS_POLICY_IGNORE : WEBKIT_TLS_ERRORS_POLICY_FAIL);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager_.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context_ = platform::ObjectRef<WebKitWebContext>::adopt(make_web_context(data_manager_.get()));
    load_web_extension(context_.get(), *this);
    register_local_scheme(context_.get());
    attach_engine_downloads(context_.get(), *this);
}

void GtkShellImpl::clear_all_browsing_data(std::function<void(Status)> done) {
    if (!data_manager_) {
        done({});
        return;
    }
    using Done = std::function<void(Status)>;
    webkit_website_data_manager_clear(
        data_manager_.get(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> done = platform::take_from_glib<Done>(data);
            g_autoptr(GError) error = nullptr;
            if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                (*done)({});
            } else {
                (*done)(fail(error != nullptr ? error->message : "clearing browsing data failed"));
            }
        },
        platform::give_to_glib(std::make_unique<Done>(std::move(done))));
}

void GtkShellImpl::open_with_system(const std::string& url, std::function<void(Status)> done) {
    using Done = std::function<void(Status)>;
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> done = platform::take_from_glib<Done>(data);
            g_autoptr(GError) error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                (*done)({});
            } else {
                (*done)(fail(error != nullptr ? error->message : "opening the link failed"));
            }
        },
        platform::give_to_glib(std::make_unique<Done>(std::move(done))));
}

void GtkShellImpl::deliver_event(std::string_view event, const OrderedJson& payload, const std::string* target) {
    deliver_event(event, *EventMessage::of(event, payload), target);
}

void GtkShellImpl::deliver_event(std::string_view event, const EventMessage& message, const std::string* target) {
    // The extension hands the text to the bridge of the page's current
    // document: no page-visible script carries it. Each view's message
    // shares the one text, or the one block of a large one.
    for (const std::string& label : listeners_.views_listening(event)) {
        if (target != nullptr && label != *target) continue;
        if (NativeWindow* window = find_window(label)) {
            webkit_web_view_send_message_to_page(window->view, message.message_for_view(), nullptr, nullptr,
                                                 nullptr);
        }
    }
}

}  // namespace mv::shell::gtk
