// Opens one window through the real GTK shell, asks its webview for the
// page's context menu (as the menu key would) and checks whether WebKit put
// the developer tools' "Inspect Element" in it. Prints the menu's actions.
//   mv-test-context-menu inspect|no-inspect
// Exit code 0 when the menu matches the expectation, 1 otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "permissions/authority.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

constexpr std::string_view kLabel = "main";
// Long enough for a slow, shared machine; the menu comes in well under a second.
constexpr guint kTimeoutSeconds = 90;

bool expect_inspect = false;
std::filesystem::path data_folder;

[[noreturn]] void finish(bool passed) {
    std::error_code ignored;
    std::filesystem::remove_all(data_folder, ignored);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(passed ? 0 : 1);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    bool inspect = false;
    bool reload = false;
    std::printf("menu:");
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        const WebKitContextMenuAction action =
            webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        std::printf(" %d", static_cast<int>(action));
        inspect = inspect || action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
        reload = reload || action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
    }
    std::printf("\ninspect element: %s\n", inspect ? "offered" : "absent");
    // A page's menu always holds Reload: without it the menu read is not the page's.
    if (!reload) {
        std::fprintf(stderr, "the menu lacks Reload: not the page's menu\n");
        finish(false);
    }
    if (inspect != expect_inspect) {
        std::fprintf(stderr, "expected inspect element %s\n", expect_inspect ? "offered" : "absent");
        finish(false);
    }
    finish(true);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "popup-menu", &handled);
}

gboolean on_timeout(gpointer) {
    std::fprintf(stderr, "no context menu within %u seconds\n", kTimeoutSeconds);
    finish(false);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view expectation = argc == 2 ? argv[1] : "";
    if (expectation != "inspect" && expectation != "no-inspect") {
        std::fprintf(stderr, "usage: mv-test-context-menu inspect|no-inspect\n");
        return 2;
    }
    expect_inspect = expectation == "inspect";

    gchar* folder = g_dir_make_tmp("mv-context-menu-XXXXXX", nullptr);
    if (folder == nullptr) return 2;
    data_folder = folder;
    g_free(folder);
    mv::shell::GtkShellOptions options;
    options.app_identifier = "mirovane.test";
    options.user_data_folder = data_folder;
    options.authority = mv::permissions::make_builtin_authority();
    auto created = mv::shell::create_gtk_shell(std::move(options));
    if (!created) {
        std::fprintf(stderr, "shell: %s\n", created.error().c_str());
        return 2;
    }
    mv::shell::GtkShell& shell = **created;
    return shell.run([&shell]() -> mv::Status {
        mv::shell::WindowSpec spec;
        spec.label = std::string(kLabel);
        spec.url = "data:text/html,<p>context menu</p>";
        spec.title = "context menu";
        spec.devtools = true;
        if (mv::Status built = shell.build_window(spec); !built) return built;
        auto* view = static_cast<GtkWidget*>(mv::shell::native_webview(shell, kLabel));
        if (view == nullptr) return mv::fail("no webview for the window");
        g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
        g_timeout_add_seconds(kTimeoutSeconds, on_timeout, nullptr);
        return {};
    });
}
