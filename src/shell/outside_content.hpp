#pragma once
// Which frames inside a page are other sites' content: the engine gives the
// clipboard switch, downloads and script dialogs to a whole view, so a page
// that holds a frame of another origin is judged as other sites' as well.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::shell {

// The name of the other site whose content a frame brings into the shown
// page by going to frame_address (its origin; "data:" for a data address,
// the scheme for another address without an origin), or none when the frame
// stays the shown page's own: an address of the shown page's origin, and the
// addresses whose document takes the origin of the one that made it
// (about:blank, about:srcdoc, javascript:). A frame at the page's own address
// is the page's, sandboxed or not. A shown page without an origin (nothing
// shown yet, about:blank, data:) has nothing to guard: none.
std::optional<std::string> outside_site(std::string_view frame_address, std::string_view shown_address);

// How a dialog's title names a page holding other sites' content: the page
// (as the title would name it alone) or the sites it holds, as many as fit.
std::string page_and_sites_say(std::string_view page, const std::vector<std::string>& sites);

}  // namespace mv::shell
