// Frames of other sites inside the shown document. The engine gives the
// clipboard switch to the whole view and tells neither which frame asks for
// a script dialog nor which starts a download, and a frame's own script can
// reach around anything put into its realm. What the UI process does see is
// every frame's navigation before it loads, and the answer it receives
// before its document begins: from the moment a frame is about
// to bring another site's content into the shown document until the next
// main-frame commit, the document counts as holding that content. The
// script clipboard is taken away here, before the frame's first script runs.
// A navigation another check refuses brings nothing (this step comes
// after those checks and does not see it).
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/outside_content.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

void note_frame(NativeWindow* window, const char* uri) {
    if (uri == nullptr) return;
    const std::optional<std::string> site = outside_site(uri, shown_document_uri(*window));
    if (!site) return;
    // Before anything else: the frame's load goes on once this returns.
    withdraw_script_clipboard(window);
    auto& sites = window->outside_sites;
    if (std::find(sites.begin(), sites.end(), *site) != sites.end()) return;
    sites.push_back(*site);
    std::cerr << "[shell] window `" << window->label << "`: the page takes in content of " << sent_text_in_log(*site)
              << ": no script clipboard, downloads or dialogs in its name until the next page\n";
}

bool is_data_address(const char* uri) { return uri != nullptr && g_ascii_strncasecmp(uri, "data:", 5) == 0; }

}  // namespace

void outside_frames_decide(NativeWindow& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (const std::optional<Navigation> navigation = navigation_of(decision, type)) {
        // The client's own load replaces the page: it brings nothing into it.
        if (is_client_load_navigation(window, *navigation)) return;
        // A data: address is taken in only where a frame receives its
        // answer, below: the engine does not say which frame navigates, and
        // the main frame's link that downloads one (its download attribute)
        // brings nothing into the page, and has no answer of a frame.
        if (is_data_address(navigation->uri)) return;
        // The main frame's own navigations come here too: they count until
        // their commit starts the next page afresh.
        note_frame(&window, navigation->uri);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Where a frame's load ended, after any redirect.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            note_frame(&window, webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)));
        }
    }
}

void outside_frames_load_changed(NativeWindow& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) window.outside_sites.clear();
}

std::string outside_sites_note(const NativeWindow& window) {
    if (window.outside_sites.empty()) return {};
    std::string note = " (the page holds content of other sites:";
    for (const std::string& site : window.outside_sites) note += ' ' + sent_text_in_log(site);
    return note + ')';
}

}  // namespace mv::shell::gtk
