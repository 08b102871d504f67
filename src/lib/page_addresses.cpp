/*
 * Builds the panel's page URLs by stripping trailing slashes from the saved address, appending a
 * fixed path and running the text through the URL parser, whose serialised form is returned.
 * dashboard_url and session_url replace a parse failure with their own message, while login_url
 * passes the parser's message on. Also checks device ids and composes session window titles.
 */
#include "lib/page_addresses.hpp"

#include "support/url.hpp"

namespace mv::windows {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

Result<std::string> panel_page(std::string_view server_url, std::string_view suffix) {
    std::string text(without_trailing_slashes(server_url));
    text += suffix;
    auto parsed = url::parse(text);
    if (!parsed) return fail(parsed.error());
    // The result is the parser's serialisation, not the concatenated text itself.
    return parsed->href();
}

bool is_device_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
}

}  // namespace

Result<std::string> dashboard_url(std::string_view server_url) {
    auto page = panel_page(server_url, "/remote");
    if (!page) return fail("Failed to build dashboard URL");
    return page;
}

Result<std::string> session_url(std::string_view server_url, std::string_view device_id) {
    auto page = panel_page(server_url, "/remote/" + std::string(device_id));
    if (!page) return fail("Failed to build session URL");
    return page;
}

Result<std::string> login_url(std::string_view server_url) {
    return panel_page(server_url, "/remote/login");
}

bool is_valid_device_id(std::string_view id) {
    // The length bounds are checked before the loop, so an empty id fails here.
    if (id.size() < 3 || id.size() > 64) return false;
    for (char c : id) {
        if (!is_device_id_char(c)) return false;
    }
    return true;
}

std::string session_window_title(std::string_view name) {
    return "Remote \u2013 " + std::string(name);
}

}  // namespace mv::windows
