#pragma once
// Which addresses the shell's open command hands to the system, and which
// labels and first pages a page may give a window it creates.
#include <string_view>

namespace mv::shell {

// Only links beginning "http://", "https://", "mailto:" or "tel:".
bool is_openable_link(std::string_view url);

// A label a page may choose: 1 to 128 bytes of ASCII letters, digits, "-",
// "_", "/" and ":".
bool is_valid_window_label(std::string_view label);

// A first page a page may give a new window: an "http://" or "https://"
// address, or a local page path ("settings.html", "/settings.html").
enum class PageTarget { Remote, Local, Refused };
PageTarget classify_page_target(std::string_view url);

}  // namespace mv::shell
