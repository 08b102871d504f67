#pragma once
// Whether the pages of this run check server certificates. The webview takes
// its rule once, when its first window is built, so a change of the setting
// applies to the pages at the next start only; the address check follows the
// pages' rule, so that an address it accepts is one the windows will show.
#include <optional>

namespace mv::probe {

// Fixed by the start-up before the first window; later calls change it (a
// test's new start). Any thread.
void fix_pages_certificate_rule(bool checked);

// Nothing until the start-up has fixed it.
std::optional<bool> pages_certificate_rule();

// The certificate rule of an address check: the pages' rule once it is fixed,
// else the saved setting.
bool address_check_strict(bool saved_tls_strict);

}  // namespace mv::probe
